#!/usr/bin/env bash
# A platform's own host process under a real systemd-journald, read back.
#
# The host in host/ is written as a platform writes one: it links the
# installed library and the stand-in platform, keeps Qt's default message
# handler, brings services up from other threads and has one service
# recovered after the boot. It runs three times in one kernel boot under a
# journald started for this test alone, in a private mount namespace (tmpfs
# on /run/systemd, /run/log and /var/log/journal, so that the machine's own
# journal and sockets are neither seen nor touched), and writes through the
# journal's stream transport (systemd-cat): a whole run, a run killed with
# SIGKILL while the normal stage waits, and a whole run again, as a
# supervisor restarts a host that died, whose normal stage gives up waiting
# for a service that comes up late (some 10 s). What the host knows happened (its
# truth files) is then compared with what zudurered-host reads back from the
# journal directory and from journalctl's output forms (check.py).
#
#   realjournal_test.sh --why-not        prints why the test cannot run here
#                                        and exits 1, or exits 0 silently
#   realjournal_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

journald=
for candidate in /lib/systemd/systemd-journald /usr/lib/systemd/systemd-journald; do
    [ -x "$candidate" ] && { journald=$candidate; break; }
done

# Why the test cannot run on this machine, or nothing.
zud_realjournal_why_not() {
    local tool
    [ "$(id -u)" = 0 ] || { echo "not root: a private journald needs a mount namespace of its own"; return; }
    [ -n "$journald" ] || { echo "systemd-journald is not installed"; return; }
    for tool in unshare findmnt mountpoint setpriv systemd-cat journalctl python3; do
        command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed"; return; }
    done
    [ -s /etc/machine-id ] || { echo "the machine has no /etc/machine-id, which journald names its directory by"; return; }
    unshare -m --propagation private true 2>/dev/null ||
        { echo "no mount namespace can be made here (unshare -m fails)"; return; }
}

if [ "${1:-}" = --why-not ]; then
    reason=$(zud_realjournal_why_not)
    [ -z "$reason" ] || { echo "$reason"; exit 1; }
    exit 0
fi

src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
here=$src/tests/realjournal
reason=$(zud_realjournal_why_not)
[ -z "$reason" ] || { echo "cannot run: $reason" >&2; exit 1; }

source "$src/tests/package/common.sh"
zud_package_begin "the prefix, the host, the journal and what was read back"
prefix=$work/prefix

# ---- the host, built against the installed package ----------------------------
step "cmake --install $build --prefix $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }
cp -R "$here/host" "$work/host"
step "the platform's host, built with find_package(zudurered COMPONENTS platformsim)"
cmake -S "$work/host" -B "$work/host-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/host-configure.log" ||
    { cat "$work/host-configure.log"; fail "configuring the host"; }
cmake --build "$work/host-build" --parallel "$(nproc 2>/dev/null || echo 2)" >"$work/host-build.log" ||
    { cat "$work/host-build.log"; fail "building the host"; }

# ---- three runs under a private journald --------------------------------------
step "three runs of the host in one boot, under a private systemd-journald"
mkdir -p "$work/out"
unshare -m --propagation private \
    bash "$here/journal_runs.sh" "$journald" "$work/host-build/platform_host" "$work/out" ||
    fail "the runs under the private journald"

# ---- read back and compared with the truth -----------------------------------
step "read back and compared with what the host knows happened"
[ -x "$build/bin/zudurered-host" ] || fail "$build/bin/zudurered-host is not built"
python3 "$here/check.py" "$build/bin/zudurered-host" "$work/out" || {
    [ -z "${ZUD_REALJOURNAL_KEEP:-}" ] || cp -R "$work/out/." "$ZUD_REALJOURNAL_KEEP/"
    fail "the read-back contradicts the host's truth"
}

# ZUD_REALJOURNAL_KEEP=DIR keeps the journal, its forms and the truth files.
[ -z "${ZUD_REALJOURNAL_KEEP:-}" ] || cp -R "$work/out/." "$ZUD_REALJOURNAL_KEEP/"
ok=1
step "every form read back as the host knows it happened"
