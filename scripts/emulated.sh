#!/usr/bin/env bash
# Runs an aarch64 test program under user-mode emulation for the cross suite:
#
#   scripts/emulated.sh QEMU PROGRAM [ARG...]
#
# qemu-user 7.2 now and then aborts in its own translator while a program
# starts and ends many threads ("accel/tcg/cpu-exec.c: ... assertion failed:
# (cpu == current_cpu)"), a fault of the emulator, not of the program. Such a
# run is said so and made once more; any other failure, and the second run's
# result, stand as they are.
set -u
qemu=$1; shift
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT

"$qemu" "$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ] && grep -q 'accel/tcg/cpu-exec\.c:[0-9]*: *cpu_exec: assertion failed' "$out"; then
    echo "emulated.sh: $(basename "$qemu") aborted in its own code (status $rc), not in" \
        "$(basename "$1"); running it once more"
    "$qemu" "$@" 2>&1
    rc=$?
fi
exit "$rc"
