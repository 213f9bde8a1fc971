#!/usr/bin/env bash
# Builds the project and runs the desk host on a device description (the
# built-in default device without one). Arguments go to the host.
# The build says one line; its log is shown when it fails, or with VERBOSE=1.
set -u
source "$(dirname "$0")/scripts/setup.sh"
cd "$ZUD_ROOT"

zud_install_packages "${ZUD_PACKAGES[@]}" || exit 1
if [ -n "${VERBOSE:-}" ] && [ "${VERBOSE}" != 0 ]; then
    zud_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || { echo "build failed" >&2; exit 1; }
else
    mkdir -p build || exit 1
    log=build/run-build.log
    echo "run.sh: building in build/ (VERBOSE=1 shows the build log)" >&2
    zud_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 ||
        { cat "$log" >&2; echo "build failed (the log above is in $log)" >&2; exit 1; }
fi

host="$ZUD_ROOT/build/bin/zudurered-host"
if [ ! -x "$host" ]; then
    echo "The host program is not there yet." >&2
    exit 1
fi
exec "$host" "$@"
