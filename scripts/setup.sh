# Shared set-up of ./test.sh, ./run.sh and ./bench.sh: the Debian packages
# the project builds with, and a configured, built tree.
# Sourced, not run: `zud_install_packages PKG...`, `zud_build DIR [cmake args]`.

ZUD_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZUD_PACKAGES=(cmake g++ make pkg-config qtbase5-dev libqt5svg5-dev libsystemd-dev libarchive-dev)
# What the suite makes its field logs with: journal files (systemd-journal-remote,
# journalctl), compressed logs and bundles; sqlite3 loads the host's --rows.
ZUD_TEST_PACKAGES=(systemd systemd-journal-remote gzip xz-utils zstd bzip2 tar zip sqlite3)

zud_missing_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    echo "${missing[@]}"
}

zud_install_packages() {
    local missing
    missing=$(zud_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        return 1
    fi
    echo "Installing: $missing"
    apt-get update -q || return 1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing || return 1
}

# DuckDB, which the statistics' suite loads the host's --rows into, from the
# npm registry into BUILD/npm (where the suite looks for it). Without npm,
# Debian's nodejs and npm are installed first. A failure is reported and
# the run goes on: the test then says it skipped and why.
ZUD_DUCKDB_PACKAGE="@duckdb/node-api@2.0.0-r.1"
zud_install_duckdb() {
    local dir="$1/npm"
    [ -d "$dir/node_modules/@duckdb/node-api" ] && return 0
    if ! command -v npm >/dev/null 2>&1; then
        zud_install_packages nodejs npm || { echo "npm is missing: DuckDB not installed" >&2; return 0; }
    fi
    mkdir -p "$dir" || return 0
    npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "$ZUD_DUCKDB_PACKAGE" >/dev/null \
        || echo "npm install $ZUD_DUCKDB_PACKAGE failed: the rows' DuckDB test will skip" >&2
    return 0
}

zud_jobs() {
    nproc 2>/dev/null || echo 2
}

zud_build() {
    local dir="$1"; shift
    cmake -S "$ZUD_ROOT" -B "$dir" "$@" || return 1
    cmake --build "$dir" -j "$(zud_jobs)" || return 1
}

# ctest in a build tree, in parallel, with the output of failed tests.
zud_ctest() {
    local dir="$1"; shift
    (cd "$dir" && ctest --output-on-failure -j "$(zud_jobs)" "$@")
}
