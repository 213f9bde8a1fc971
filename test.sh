#!/usr/bin/env bash
# Builds the project and runs the whole test suite. Installs the Debian
# packages it needs when run as root. Ends with a table of every step and its
# result; exits 0 only when every step passed. Every package of every step is
# known before the first: as another user than root, a missing one stops the
# run with the one command to install them all.
set -u
source "$(dirname "$0")/scripts/setup.sh"
source "$ZUD_ROOT/scripts/steps.sh"
source "$ZUD_ROOT/scripts/sanitizers.sh"
source "$ZUD_ROOT/scripts/cross.sh"
cd "$ZUD_ROOT" || exit 1

# Every step of the run, in order, named once; the steps below use the keys.
zud_step_plan \
    build "plain build" \
    suite "plain suite" \
    package "package test" \
    realjournal "real journal (platform host under systemd-journald)" \
    hib-build "hibernation-switch build" \
    hib-suite "hibernation-switch suite" \
    sdk "SDK build (ZUDURERED_PLATFORM=system)" \
    cross-build "cross build (aarch64)" \
    cross-artifacts "cross artifacts" \
    cross-suite "cross suite (aarch64, qemu-user)" \
    cross-sdk "cross SDK build (aarch64, DESTDIR)" \
    docs-device "device build as the docs show it (aarch64)" \
    asan "ASan/UBSan/LSan suite" \
    tsan "TSan suite" \
    tsan-race "TSan planted race" \
    fuzz-build "fuzz build" \
    fuzz-resume "fuzz fuzz_resume" \
    fuzz-description "fuzz fuzz_description" \
    fuzz-logsources "fuzz fuzz_logsources" \
    oracle "read-back oracle (timed)"

zud_install_packages "${ZUD_PACKAGES[@]}" "${ZUD_TEST_PACKAGES[@]}" "${ZUD_CROSS_PACKAGES[@]}" \
    "${ZUD_SANITIZER_PACKAGES[@]}" || exit 1
trap zud_step_table EXIT

status=0

# The default build, configured as ./run.sh configures it: the whole suite,
# then the package as a consumer gets it from `cmake --install build`.
zud_step build zud_logged build/build.log zud_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
zud_install_duckdb build
zud_step suite zud_ctest build -LE package || status=1
zud_step package zud_ctest build -L package || status=1

# A platform's own host process under a real systemd-journald, read back in
# the journal's forms (tests/realjournal). It needs root and a private mount
# namespace; where it cannot run the step says why and is skipped.
if why=$(bash tests/realjournal/realjournal_test.sh --why-not); then
    zud_step realjournal bash tests/realjournal/realjournal_test.sh "$ZUD_ROOT" build || status=1
else
    zud_step_skip realjournal "$why"
fi

# The build with the hibernation switch on: the library and the suites that
# depend on it, nothing else (the other suites run in every other build).
zud_step hib-build zud_logged build-hibernation/build.log \
    zud_build_target hibernation_switch_suites build-hibernation -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHIBERNATION_ENABLE=ON -DZUDURERED_BUILD_TOOLS=OFF || exit 1
zud_step hib-suite zud_ctest build-hibernation -L hibernation-switch || status=1

# The library against a device SDK: the stand-in platform installed alone.
zud_step sdk \
    bash tests/package/sdk_test.sh "$ZUD_ROOT" build || status=1

# For the device's processor: cross build, its artifacts, the suites emulated
# (scripts/cross.sh).
if zud_step cross-build zud_cross_build build-aarch64; then
    zud_step cross-artifacts zud_cross_check build-aarch64 || status=1
    # Where the emulator cannot run even a bare Qt event loop, the suites
    # cannot say anything of the library: the step is skipped with the reason.
    if emulation=$(zud_cross_emulation build-aarch64); then
        zud_step cross-suite zud_cross_suite build-aarch64 || status=1
    else
        zud_step_skip cross-suite "$emulation"
    fi
    zud_step cross-sdk zud_cross_sdk build-aarch64 || status=1
    # The docs' device-build recipes, run as written (tools/tests/tst_docs.cpp).
    zud_step docs-device env ZUD_DOCS_DEVICE_BUILD=1 build/bin/tst_docs || status=1
else
    status=1
fi

# Reliability: the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
# + LeakSanitizer and under ThreadSanitizer, the planted race that ThreadSanitizer
# must report, and fixed-time runs of the fuzz targets (scripts/sanitizers.sh).
zud_step asan zud_asan_suite build-asan || status=1
zud_step tsan zud_tsan_suite build-tsan || status=1
zud_step tsan-race zud_tsan_planted_race build-tsan || status=1
if zud_step fuzz-build zud_logged build-fuzz/build.log zud_fuzz_build build-fuzz; then
    zud_step fuzz-resume zud_fuzz_run build-fuzz fuzz_resume "${ZUD_FUZZ_SECONDS:-15}" || status=1
    if [ -x build-fuzz/fuzz_description ]; then
        zud_step fuzz-description \
            zud_fuzz_run build-fuzz fuzz_description "${ZUD_FUZZ_SECONDS:-15}" || status=1
    else
        zud_step_skip fuzz-description "the host's description reader is not there"
    fi
    # Every form a field log comes in, read by its sources.
    zud_step fuzz-logsources \
        zud_fuzz_run build-fuzz fuzz_logsources "${ZUD_FUZZ_LOG_SECONDS:-15}" || status=1
else
    status=1
fi

# Read-back against the truth on as many random device lives as fit in the
# time (what a fuzzer has: 15 s on each of the suite's two cores; the plain
# suite runs a fixed hundred lives):
# tools/tests/tst_readback_oracle.cpp. The lives go on from seed 1001, past
# the suite's, so that a failure here is the same lives again on the next
# run (ZUD_ORACLE_SEED gives others).
if [ -x build/bin/tst_readback_oracle ]; then
    zud_step oracle env ZUD_ORACLE_SECONDS="${ZUD_ORACLE_SECONDS:-30}" \
        ZUD_ORACLE_SEED="${ZUD_ORACLE_SEED:-1001}" QTEST_FUNCTION_TIMEOUT=900000 \
        build/bin/tst_readback_oracle || status=1
else
    zud_step_skip oracle "the host's tests are not built"
fi

exit $status
