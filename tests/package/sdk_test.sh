#!/usr/bin/env bash
# The library built against a device SDK (ZUDURERED_PLATFORM=system), with the
# stand-in platform installed on its own as the SDK: only its headers and
# libraries (install component "platform"), nothing else of the project.
#
#   1. install the SDK from STANDIN_BUILD (a configured, built standin tree)
#   2. configure a fresh build of SOURCE_DIR against that prefix only, build
#      it and install it into a second prefix, which must hold nothing of
#      platform/
#   3. build the consumer host (host/) against both prefixes and run it
#   4. the same SDK with headers of other names (and include lines of its
#      own): without ZUDURERED_PLATFORM_HEADER the configure names the first
#      header it lacks; with one header of the integrator's that includes
#      them, the library builds and the consumer host runs on it; a header
#      that does not exist is one message naming it
#   5. a CMAKE_SYSROOT that does not exist (given on the command line or by a
#      toolchain file), and a ZUDURERED_QT_HOST_BINS whose
#      moc does not run here, each stop the configure with one message
#   6. with libvxpfc.so removed from the SDK, the configure must stop with
#      one message that names it
#
# sdk_test.sh SOURCE_DIR STANDIN_BUILD [CMAKE] [CXX]
set -euo pipefail

src=$(cd "$1" && pwd)
standin=$(cd "$2" && pwd)
cmake=${3:-cmake}
cxx=${4:-c++}
jobs=$(nproc 2>/dev/null || echo 2)

source "$(dirname "$0")/common.sh"
# zud_sdk_install_check, zud_platform_unneeded; cross.sh only defines functions
source "$src/scripts/cross.sh"
zud_package_begin "the SDK, the builds and the prefixes"

sdk=$work/sdk
prefix=$work/prefix

step "the stand-in platform alone, as a device SDK, in $sdk"
"$cmake" --install "$standin" --component platform --prefix "$sdk" >"$work/sdk-install.log" ||
    { cat "$work/sdk-install.log"; fail "installing the platform component"; }
sdk_lib=$(dirname "$(find "$sdk" -name libvxpfc.so -print -quit)")
[ -d "$sdk_lib" ] || fail "no libvxpfc.so in the SDK"
for f in libappframework.so.1 libappframework.so libvxpfc.so libcutils.so libplatformsim_core.so; do
    [ -e "$sdk_lib/$f" ] || fail "$sdk_lib/$f is missing from the SDK"
done
others=$(find "$sdk" \( -type f -o -type l \) ! -name '*.h' ! -name 'lib*.so*' | sed "s|^$sdk/||")
[ -z "$others" ] || fail "the SDK holds more than headers and libraries: $others"
[ -z "$(find "$sdk" -name 'zudurered*' ! -name 'zudurered-platform')" ] ||
    fail "the SDK holds a part of zudurered"

step "configure with ZUDURERED_PLATFORM=system against $sdk only"
"$cmake" -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DZUDURERED_PLATFORM=system -DCMAKE_PREFIX_PATH="$sdk" \
    -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configuring against the SDK"; }
grep "zudurered:" "$work/configure.log"
grep -q "are not built with ZUDURERED_PLATFORM=system" "$work/configure.log" ||
    fail "the configure output does not say that the tests and tools are off"
grep -q "^ZUD_PLATFORM_LIBRARY_VXPFC:FILEPATH=$sdk_lib/libvxpfc.so$" "$work/build/CMakeCache.txt" ||
    fail "libvxpfc.so was not found in the SDK"

step "build and install into $prefix"
"$cmake" --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "building against the SDK"; }
[ -z "$(find "$work/build" -name 'libappframework*' -o -name 'libvxpfc*' -o -name 'libcutils*' \
    -o -name 'libplatformsim_core*' -o -name 'tst_*' -o -name 'zudurered-host')" ] ||
    fail "the build made a part of platform/, a test or the desk host"
"$cmake" --install "$work/build" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
so=$(find "$prefix" -name zudurered.so.1 -print -quit)
[ -n "$so" ] || fail "zudurered.so.1 is not installed"
libdir=$(dirname "$so")
zud_sdk_install_check "$prefix" "$so" || fail "the installation against the SDK"

step "consumer host against $prefix and $sdk"
cp -R "$src/tests/package/host" "$work/host"
"$cmake" -S "$work/host" -B "$work/host-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix;$sdk" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    >"$work/host-configure.log" || { cat "$work/host-configure.log"; fail "configuring the consumer"; }
"$cmake" --build "$work/host-build" --parallel "$jobs" >"$work/host-build.log" 2>&1 ||
    { cat "$work/host-build.log"; fail "building the consumer"; }
# The SDK's libraries are not in the loader's default directories, as they
# are on a device.
export LD_LIBRARY_PATH=$sdk_lib
for exe in consumer_host bare_host; do
    ldd "$work/host-build/$exe" | grep -q "zudurered.so.1 => $libdir/zudurered.so.1" ||
        fail "$exe does not load zudurered.so.1 from $libdir"
    ldd "$work/host-build/$exe" | grep -q "libvxpfc.so => $sdk_lib/libvxpfc.so" ||
        fail "$exe does not load libvxpfc.so from the SDK"
    step "run $exe"
    "$work/host-build/$exe" || fail "$exe exited with status $?"
done
unset LD_LIBRARY_PATH

step "an SDK with headers of other names, declared through one header (ZUDURERED_PLATFORM_HEADER)"
# The same declarations as the stand-in's, under the vendor's own names and
# with the vendor's own include lines; the integrator's one header brings them.
vendor=$work/vendor-sdk
mkdir -p "$vendor/include/vendor"
cp -R "$sdk/lib" "$vendor/lib"
from=$sdk/include/zudurered-platform
rename=(appframework/moduleinfo.h:vendor/af_types.h appframework/activitymanager.h:vendor/af_activities.h
    appframework/modulemanager.h:vendor/af_modules.h appframework/servicemanager.h:vendor/af_services.h
    vxpfc/vxplatformcontrol.h:vendor/pfc.h cutils/properties.h:vendor/props.h)
edits=()
for r in "${rename[@]}"; do
    edits+=(-e "s|#include <${r%%:*}>|#include <${r#*:}>|")
done
for r in "${rename[@]}"; do
    sed "${edits[@]}" "$from/${r%%:*}" >"$vendor/include/${r#*:}"
done
[ -z "$(grep -rE "appframework/|vxpfc/|cutils/" "$vendor/include")" ] ||
    fail "the vendor SDK still names the stand-in's headers"
mkdir -p "$work/integration"
{
    echo "// The vendor SDK's platform, for zudurered"
    for r in "${rename[@]}"; do echo "#include <${r#*:}>"; done
} >"$work/integration/vendor_platform.h"
vendor_args=(-DZUDURERED_PLATFORM=system -DCMAKE_CXX_COMPILER="$cxx" -DZUDURERED_PLATFORM_ROOT="$vendor")
if "$cmake" -S "$src" -B "$work/build-vendor-names" "${vendor_args[@]}" >"$work/vendor-names.log" 2>&1; then
    fail "the configure found the stand-in's header names in the vendor SDK"
fi
grep -q "header appframework/activitymanager.h" "$work/vendor-names.log" ||
    { cat "$work/vendor-names.log"; fail "the configure without the header does not name the first header"; }
"$cmake" -S "$src" -B "$work/build-vendor" "${vendor_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZUDURERED_PLATFORM_HEADER="$work/integration/vendor_platform.h" >"$work/vendor-configure.log" 2>&1 ||
    { cat "$work/vendor-configure.log"; fail "configuring with ZUDURERED_PLATFORM_HEADER"; }
grep "zudurered: platform" "$work/vendor-configure.log"
grep -q "platform declarations from $work/integration/vendor_platform.h" "$work/vendor-configure.log" ||
    fail "the configure does not say where the declarations come from"
! grep -q "^ZUD_PLATFORM_HEADER_" "$work/build-vendor/CMakeCache.txt" ||
    fail "the configure looked for the six header names all the same"
"$cmake" --build "$work/build-vendor" --parallel "$jobs" >"$work/vendor-build.log" 2>&1 ||
    { cat "$work/vendor-build.log"; fail "building with ZUDURERED_PLATFORM_HEADER"; }
so_vendor=$work/build-vendor/lib/zudurered.so.1
for n in $(zud_platform_unneeded "$so_vendor"); do
    fail "zudurered.so.1 built with the vendor header does not need $n"
done
step "run the consumer host against the library built with the vendor header"
LD_LIBRARY_PATH=$work/build-vendor/lib:$sdk_lib ldd "$work/host-build/consumer_host" |
    grep -q "zudurered.so.1 => $so_vendor" || fail "consumer_host does not load $so_vendor"
LD_LIBRARY_PATH=$work/build-vendor/lib:$sdk_lib "$work/host-build/consumer_host" ||
    fail "consumer_host with the vendor-header build exited with status $?"
if "$cmake" -S "$src" -B "$work/build-vendor-missing" "${vendor_args[@]}" \
    -DZUDURERED_PLATFORM_HEADER="$work/integration/no_such_platform.h" >"$work/vendor-missing.log" 2>&1; then
    fail "the configure succeeded with a ZUDURERED_PLATFORM_HEADER that does not exist"
fi
[ "$(grep -c "CMake Error" "$work/vendor-missing.log")" = 1 ] &&
    grep -q "header $work/integration/no_such_platform.h (cache variable ZUDURERED_PLATFORM_HEADER): no such file" \
        "$work/vendor-missing.log" ||
    { cat "$work/vendor-missing.log"; fail "a missing ZUDURERED_PLATFORM_HEADER is not one message naming it"; }

step "configure-time checks: a sysroot that is not there, a moc that does not run here"
# Each stops the configure with one message saying what to give, before the
# compiler checks or the build would fail with nothing that says why.
expect_one_error() {
    local name=$1 text=$2
    shift 2
    if "$cmake" -S "$src" -B "$work/build-$name" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
        >"$work/$name.log" 2>&1; then
        fail "$name: the configure succeeded"
    fi
    # CMake wraps the message: its words are compared, not its lines.
    [ "$(grep -c "CMake Error" "$work/$name.log")" = 1 ] &&
        tr -s ' \n' '  ' <"$work/$name.log" | grep -qF "$text" ||
        { cat "$work/$name.log"; fail "$name: not one message saying '$text'"; }
}
expect_one_error no-sysroot "CMAKE_SYSROOT is $work/no-sysroot, which is not a directory" \
    -DCMAKE_SYSROOT="$work/no-sysroot" -DZUDURERED_PLATFORM=system -DCMAKE_PREFIX_PATH="$sdk"
# The same set by a toolchain file, as a device SDK's own sets it.
printf 'set(CMAKE_SYSROOT "%s")\n' "$work/no-sysroot" >"$work/sdk-toolchain.cmake"
expect_one_error no-sysroot-toolchain "CMAKE_SYSROOT is $work/no-sysroot, which is not a directory" \
    -DCMAKE_TOOLCHAIN_FILE="$work/sdk-toolchain.cmake" -DZUDURERED_PLATFORM=system \
    -DCMAKE_PREFIX_PATH="$sdk"
# A device's moc cannot run here: one that fails stands in for it.
mkdir -p "$work/device-bins"
printf '#!/bin/sh\nexit 126\n' >"$work/device-bins/moc"
cp "$work/device-bins/moc" "$work/device-bins/rcc"
chmod +x "$work/device-bins/moc" "$work/device-bins/rcc"
expect_one_error device-moc "$work/device-bins/moc, does not run on this" \
    -DZUDURERED_QT_HOST_BINS="$work/device-bins" -DZUDURERED_PLATFORM=system -DCMAKE_PREFIX_PATH="$sdk"

step "configure against the SDK without libvxpfc.so"
rm "$sdk_lib/libvxpfc.so"
if "$cmake" -S "$src" -B "$work/build-missing" -DZUDURERED_PLATFORM=system \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$sdk" >"$work/missing.log" 2>&1; then
    fail "the configure succeeded without libvxpfc.so"
fi
[ "$(grep -c "CMake Error" "$work/missing.log")" = 1 ] || { cat "$work/missing.log"; fail "not one message"; }
grep -q "library libvxpfc.so" "$work/missing.log" || { cat "$work/missing.log"; fail "libvxpfc.so not named"; }
grep -q "CMAKE_PREFIX_PATH=$sdk" "$work/missing.log" ||
    { cat "$work/missing.log"; fail "the message does not say where it looked"; }

ok=1
echo "SDK build: zudurered built against the stand-in installed alone as a device SDK," \
    "installed without any of platform/, consumer host built against both prefixes and run;" \
    "built again from the SDK's headers under other names through one ZUDURERED_PLATFORM_HEADER;" \
    "a missing libvxpfc.so stops the configure with one message naming it"
