#!/usr/bin/env bash
# A platform's own host process under a real systemd-journald, read back.
#
# The host in host/ is written as a platform writes one: it links the
# installed library and the stand-in platform, keeps Qt's default message
# handler, brings services up from other threads and restarts one after the
# boot. It runs three times in one kernel boot under a journald started for
# this test alone, in a private mount namespace, and writes through the
# journal's stream transport (systemd-cat). What the host knows happened
# (its truth file) is then compared with what zudurered-host reads back from
# the journal directory and from journalctl's output forms.
#
#   realjournal_test.sh --why-not        prints why the test cannot run here
#                                        and exits 1, or exits 0 silently
#   realjournal_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

# Why the test cannot run on this machine, or nothing.
zud_realjournal_why_not() {
    echo "the real-journal test is not finished yet"
}

if [ "${1:-}" = --why-not ]; then
    reason=$(zud_realjournal_why_not)
    [ -z "$reason" ] || { echo "$reason"; exit 1; }
    exit 0
fi

echo "the real-journal test is not finished yet" >&2
exit 1
