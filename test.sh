#!/usr/bin/env bash
# Builds the project and runs the whole test suite. Installs the Debian
# packages it needs when run as root.
set -u
source "$(dirname "$0")/scripts/setup.sh"
cd "$ZUD_ROOT"

zud_install_packages "${ZUD_PACKAGES[@]}" || exit 1

status=0

# The default build: the whole suite.
zud_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
(cd build && ctest --output-on-failure -j "$(zud_jobs)") || status=1

# The build with the hibernation switch on: the suites that depend on it.
zud_build build-hibernation -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHIBERNATION_ENABLE=ON \
    -DZUDURERED_BUILD_TOOLS=OFF || exit 1
(cd build-hibernation && ctest --output-on-failure -L hibernation-switch -j "$(zud_jobs)") || status=1

# Reliability: the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
# + LeakSanitizer and under ThreadSanitizer, the planted race that ThreadSanitizer
# must report, and fixed-time runs of the fuzz targets (scripts/sanitizers.sh).
source "$ZUD_ROOT/scripts/sanitizers.sh"
zud_install_packages "${ZUD_SANITIZER_PACKAGES[@]}" || exit 1
zud_asan_suite build-asan || status=1
zud_tsan_suite build-tsan || status=1
zud_tsan_planted_race build-tsan || status=1
if zud_fuzz_build build-fuzz; then
    zud_fuzz_run build-fuzz fuzz_resume "${ZUD_FUZZ_SECONDS:-60}" || status=1
    if [ -x build-fuzz/fuzz_description ]; then
        zud_fuzz_run build-fuzz fuzz_description "${ZUD_FUZZ_SECONDS:-60}" || status=1
    fi
else
    status=1
fi

exit $status
