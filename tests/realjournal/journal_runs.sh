#!/usr/bin/env bash
# Run inside a private mount namespace (unshare -m --propagation private) by
# realjournal_test.sh: a journald of its own on tmpfs, the host run three
# times under systemd-cat, and the journal written out in every form.
#
#   journal_runs.sh JOURNALD HOST OUT
#
# OUT receives truth.1 to truth.3 (the host's own), journal/ (the journal's
# directory as it is on a device), journal.json, journal.export and
# journal.short-monotonic, journal.short-precise and journal.short.
set -euo pipefail

journald=$1
host=$2
out=$3
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Nothing mounted here is seen outside the namespace; a mount that is not
# private would be.
[ "$(findmnt -n -o PROPAGATION /)" = private ] || fail "the mount namespace is not private"
# A directory the machine lacks is not made in its file system: the tmpfs
# goes on its parent (seen only here) and the directory is made in that.
for dir in /run/systemd /run/log /var/log/journal; do
    [ -d "$dir" ] || mountpoint -q "$(dirname "$dir")" ||
        mount -t tmpfs -o mode=0755,size=64m tmpfs "$(dirname "$dir")" || fail "tmpfs on $(dirname "$dir")"
    mkdir -p "$dir" || fail "$dir cannot be made"
    mount -t tmpfs -o mode=0755,size=64m tmpfs "$dir" || fail "tmpfs on $dir"
done

# The journald of this test forwards nothing (no wall messages on the
# machine's terminals, nothing to its console or kernel log) and does not
# read the kernel's log: its journal holds this test's programs and its own
# lines. Its configuration is put in place of the machine's, here only.
cat >"$out/journald.conf" <<'CONF'
[Journal]
Storage=persistent
ReadKMsg=no
ForwardToSyslog=no
ForwardToKMsg=no
ForwardToConsole=no
ForwardToWall=no
CONF
if [ -f /etc/systemd/journald.conf ]; then
    mount --bind "$out/journald.conf" /etc/systemd/journald.conf || fail "the test's journald.conf"
fi
for dir in /etc/systemd/journald.conf.d /usr/lib/systemd/journald.conf.d /lib/systemd/journald.conf.d; do
    [ -d "$dir" ] && { mount -t tmpfs -o mode=0755,size=1m tmpfs "$dir" || fail "tmpfs on $dir"; }
done

journald_pid=
finish() {
    if [ -n "$journald_pid" ]; then
        kill "$journald_pid" 2>/dev/null || true
        wait "$journald_pid" 2>/dev/null || true
    fi
}
trap finish EXIT
trap 'finish; exit 1' INT TERM HUP

# Killed with this script, however it ends.
setpriv --pdeathsig KILL "$journald" </dev/null >"$out/journald.log" 2>&1 &
journald_pid=$!
for _ in $(seq 100); do
    [ -S /run/systemd/journal/stdout ] && break
    kill -0 "$journald_pid" 2>/dev/null || { cat "$out/journald.log" >&2; fail "systemd-journald ended"; }
    sleep 0.05
done
[ -S /run/systemd/journal/stdout ] || fail "systemd-journald made no stream socket"
# The journal is flushed to /var/log/journal as a device's boot does.
journalctl --flush >/dev/null || fail "journalctl --flush"

# Waits until the file holds a line that begins with the text (at most 20 s).
wait_for() {
    local file=$1 text=$2
    for _ in $(seq 400); do
        grep -q "^$text" "$file" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Another program of the device writes to the journal all the while, as
# the device's other services do.
# shellcheck disable=SC2016 # the loop's variables are the inner shell's
systemd-cat -t netmgr sh -c 'i=0; while [ $i -lt 400 ]; do echo "link eth0 carrier check $i"; i=$((i + 1)); sleep 0.05; done' &
others=$!

# A whole run: the host's exit status is its verdict of its own run.
systemd-cat -t hmi "$host" "$out/truth.1" || fail "the first run of the host exited with $?"

# A run killed while the normal stage waits for a service that never comes.
systemd-cat -t hmi "$host" "$out/truth.2" --stall &
killed=$!
# Once the stage waits (its start mark is set) and its first service has
# come up, it waits some 10 s for the second: the kill falls in that wait.
if ! wait_for "$out/truth.2" "waiting NormalStage" || ! wait_for "$out/truth.2" "running svc.net"; then
    kill -KILL "$killed"
    fail "the stalled run never waited"
fi
sleep 0.3
kill -KILL "$killed"
status=0
wait "$killed" 2>/dev/null || status=$?
[ "$status" = 137 ] || fail "the stalled run ended with $status, not by SIGKILL"
echo killed >>"$out/truth.2"

# Started again, as a supervisor restarts it; this time the normal stage
# gives up waiting for its last service, which comes up after.
systemd-cat -t hmi "$host" "$out/truth.3" --late || fail "the third run of the host exited with $?"

kill "$others" 2>/dev/null || true
wait "$others" 2>/dev/null || true
journalctl --sync || fail "journalctl --sync"
cp -R /var/log/journal "$out/journal"
journalctl --no-pager -o json --all >"$out/journal.json"
journalctl --no-pager -o export >"$out/journal.export"
for form in short-monotonic short-precise short; do
    journalctl --no-pager -o "$form" >"$out/journal.$form"
done
