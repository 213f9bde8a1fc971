# shellcheck shell=bash
# Shared set-up of ./test.sh, ./run.sh and ./bench.sh: the Debian packages
# the project builds and tests with, and a configured, built tree.
# Sourced, not run:
#
#   zud_install_packages PKG...  installs what of PKG... is missing, as root
#                                (apt's output into build/setup-apt.log, a line
#                                per phase on the terminal); as another user
#                                prints the one command to run as root and
#                                returns 1
#   zud_build DIR [cmake args]   configures DIR (only when it is new or its
#                                arguments changed) and builds it
#   zud_ctest DIR [ctest args]   ctest in DIR, in parallel
#   zud_logged LOG COMMAND...    COMMAND's output into LOG, shown only when
#                                it fails
#
# Every package list of every script is here, so that one pass of ./test.sh
# knows all it needs before its first step.

ZUD_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Building and running the desk host (./run.sh). Ninja: a build with nothing
# to do is its check of the files' times alone (make's is seconds, through
# AUTOMOC's targets). The chart draws its text with a font that no other
# package brings once recommends are left out.
# The compressed forms' own libraries decompress a compressed log (every check
# of the form made).
ZUD_PACKAGES=(cmake ninja-build g++ make pkg-config qtbase5-dev libqt5svg5-dev libsystemd-dev
    libarchive-dev fonts-dejavu-core zlib1g-dev liblzma-dev libzstd-dev liblz4-dev libbz2-dev)
# What the suite makes its field logs with: journal files (systemd-journal-remote,
# journalctl), compressed logs and bundles; sqlite3 loads the host's --rows.
# The real-journal test (tests/realjournal) runs systemd's own journald in a
# mount namespace (util-linux's unshare) and checks what is read back with
# Python.
ZUD_TEST_PACKAGES=(systemd systemd-journal-remote gzip xz-utils zstd bzip2 tar zip sqlite3
    util-linux python3)
# npm, which brings DuckDB for the statistics' suite (zud_install_duckdb):
# Debian's, unless an npm is there already.
command -v npm >/dev/null 2>&1 || ZUD_TEST_PACKAGES+=(nodejs npm)
# The cross build for the device's processor and its emulated suites
# (scripts/cross.sh): Debian's arm64 Qt is a package of the foreign
# architecture arm64.
ZUD_CROSS_PACKAGES=(g++-aarch64-linux-gnu qtbase5-dev:arm64 qemu-user)
# The sanitizer and fuzz runs (scripts/sanitizers.sh).
ZUD_SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
# ./bench.sh only.
ZUD_BENCH_PACKAGES=(libbenchmark-dev time)
# Where apt's output goes.
ZUD_SETUP_LOG="$ZUD_ROOT/build/setup-apt.log"

# The foreign architectures PKG... name (qtbase5-dev:arm64 names arm64) that
# dpkg does not know yet, one a line.
zud_missing_architectures() {
    local native known p arch seen=" "
    native=$(dpkg --print-architecture)
    known=" $native all $(dpkg --print-foreign-architectures | tr '\n' ' ')"
    for p in "$@"; do
        case "$p" in *:*) arch=${p##*:} ;; *) continue ;; esac
        case "$known$seen" in *" $arch "*) continue ;; esac
        seen+="$arch "
        echo "$arch"
    done
}

# Those of PKG... that are not installed, on one line. One dpkg-query for
# all: a name without an architecture is the machine's own (or "all").
zud_missing_packages() {
    local native installed p missing=()
    native=$(dpkg --print-architecture)
    installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' "$@" 2>/dev/null |
        awk '$1 == "ii" { print $2 }' | tr '\n' ' ')"
    for p in "$@"; do
        case "$p" in
        *:*) case "$installed" in *" $p "*) continue ;; esac ;;
        *) case "$installed" in *" $p:$native "* | *" $p:all "*) continue ;; esac ;;
        esac
        missing+=("$p")
    done
    echo "${missing[@]}"
}

# One phase of the set-up: one line on the terminal, apt's output into the
# log; on failure the log's end.
zud_setup_phase() {
    local what="$1" start=$SECONDS
    shift
    printf 'setup: %s ... ' "$what"
    echo "==== $what: $*" >>"$ZUD_SETUP_LOG"
    if ! DEBIAN_FRONTEND=noninteractive "$@" >>"$ZUD_SETUP_LOG" 2>&1 </dev/null; then
        echo "FAILED"
        tail -n 30 "$ZUD_SETUP_LOG" >&2
        echo "setup: $what FAILED (the whole output is in $ZUD_SETUP_LOG)" >&2
        return 1
    fi
    echo "done in $((SECONDS - start)) s"
}

zud_install_packages() {
    local missing arches arch count
    missing=$(zud_missing_packages "$@")
    [ -z "$missing" ] && return 0
    # shellcheck disable=SC2086
    arches=$(zud_missing_architectures $missing)
    if [ "$(id -u)" -ne 0 ]; then
        local command=""
        for arch in $arches; do
            command+="dpkg --add-architecture $arch && "
        done
        command+="apt-get update && apt-get install -y --no-install-recommends $missing"
        echo "Debian packages are missing ($(echo "$missing" | wc -w)): $missing" >&2
        echo "Run this one line as root, then run this command again:" >&2
        echo >&2
        echo "  $command" >&2
        echo >&2
        return 1
    fi
    mkdir -p "$(dirname "$ZUD_SETUP_LOG")" || return 1
    : >"$ZUD_SETUP_LOG"
    echo "setup: $(echo "$missing" | wc -w) Debian packages to install; apt's output goes to $ZUD_SETUP_LOG"
    for arch in $arches; do
        zud_setup_phase "adding the architecture $arch" dpkg --add-architecture "$arch" || return 1
    done
    zud_setup_phase "apt-get update" apt-get update -q || return 1
    # shellcheck disable=SC2086
    zud_setup_phase "apt-get install" apt-get install -y -q --no-install-recommends \
        -o Dpkg::Use-Pty=0 $missing || return 1
    count=$(sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\2/p' "$ZUD_SETUP_LOG" | tail -n 1)
    echo "setup: ${count:-some} packages newly installed"
    missing=$(zud_missing_packages "$@")
    [ -z "$missing" ] || { echo "setup: still not installed: $missing" >&2; return 1; }
}

# DuckDB, which the statistics' suite loads the host's --rows into, from the
# npm registry into BUILD/npm (where the suite looks for it), with the npm
# that ZUD_TEST_PACKAGES brings. A failure is reported and the run goes on:
# the test then says it skipped and why.
ZUD_DUCKDB_PACKAGE="@duckdb/node-api@2.0.0-r.1"
zud_install_duckdb() {
    local dir="$1/npm"
    [ -d "$dir/node_modules/@duckdb/node-api" ] && return 0
    command -v npm >/dev/null 2>&1 || { echo "npm is missing: DuckDB not installed" >&2; return 0; }
    mkdir -p "$dir" || return 0
    npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "$ZUD_DUCKDB_PACKAGE" >/dev/null \
        || echo "npm install $ZUD_DUCKDB_PACKAGE failed: the rows' DuckDB test will skip" >&2
    return 0
}

# Runs COMMAND with its output into LOG: nothing on the terminal when it
# passes, the log's end when it fails.
zud_logged() {
    local log="$1" rc=0
    shift
    mkdir -p "$(dirname "$log")" || return 1
    "$@" >"$log" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] && return 0
    tail -n 60 "$log"
    echo "FAILED (exit status $rc); the whole output is in $log"
    return "$rc"
}

zud_jobs() {
    nproc 2>/dev/null || echo 2
}

# Configures DIR with Ninja when it has no cache yet or was configured with
# other arguments (a build re-runs CMake itself when a CMakeLists.txt
# changed), then builds it: nothing to rebuild costs Ninja's check alone. A
# tree configured for another generator is configured anew.
zud_build() {
    zud_build_target all "$@"
}

# zud_build_target TARGET DIR CMAKE-ARGS...: zud_build, building TARGET only.
zud_build_target() {
    local target="$1" dir="$2" stamp args
    shift 2
    stamp="$dir/zud-configure-args"
    args=$(printf '%s\n' "-S $ZUD_ROOT -G Ninja" "$@")
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$args" ]; then
        rm -f "$stamp"
        grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt" 2>/dev/null ||
            rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
        cmake -S "$ZUD_ROOT" -B "$dir" -G Ninja "$@" || return 1
        printf '%s\n' "$args" >"$stamp"
    fi
    cmake --build "$dir" -j "$(zud_jobs)" --target "$target" || return 1
}

# ctest in a build tree, in parallel, with the output of failed tests.
zud_ctest() {
    local dir="$1"
    shift
    (cd "$dir" && ctest --output-on-failure -j "$(zud_jobs)" "$@")
}
