#!/usr/bin/env bash
# Builds the project and runs the desk host on a device description (the
# built-in default device without one). Arguments go to the host.
set -u
source "$(dirname "$0")/scripts/setup.sh"
cd "$ZUD_ROOT"

zud_install_packages "${ZUD_PACKAGES[@]}" || exit 1
zud_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || { echo "build failed" >&2; exit 1; }

host="$ZUD_ROOT/build/bin/zudurered-host"
if [ ! -x "$host" ]; then
    echo "The host program is not there yet." >&2
    exit 1
fi
exec "$host" "$@"
