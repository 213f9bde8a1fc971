#!/usr/bin/env bash
# The package as a consumer sees it: install the project into a temporary
# prefix with `cmake --install`, check what lands there, then build the
# consumer host (host/) outside the tree, once with find_package(zudurered)
# and once with pkg-config, and run both builds.
#
# consumer_test.sh SOURCE_DIR BUILD_DIR CMAKE CXX
#   BUILD_DIR is installed as it is configured: a tree configured as ./run.sh
#   configures it must give a consumer everything zudurered.so.1 needs.
set -euo pipefail

src=$1
build=$2
cmake=$3
cxx=$4
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
build_type=${build_type:-RelWithDebInfo}
jobs=$(nproc 2>/dev/null || echo 2)

source "$(dirname "$0")/common.sh"
zud_package_begin "the install prefix and the consumer builds"

prefix=$work/prefix

# ---- the project, installed ------------------------------------------------
step "cmake --install $build --prefix $prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }

so=$(find "$prefix" -name zudurered.so.1 -print -quit)
[ -n "$so" ] || fail "zudurered.so.1 is not installed"
libdir=$(dirname "$so")
incdir=$prefix/include
step "installed into $libdir and $incdir"

for f in zudurered.so.1 libappframework.so.1 libvxpfc.so libcutils.so libplatformsim_core.so; do
    [ -f "$libdir/$f" ] || fail "$libdir/$f is missing"
done
for link in zudurered.so:zudurered.so.1 libappframework.so:libappframework.so.1; do
    [ "$(readlink "$libdir/${link%%:*}")" = "${link#*:}" ] ||
        fail "$libdir/${link%%:*} is not a link to ${link#*:}"
done
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = zudurered.so.1 ] || fail "SONAME of zudurered.so.1 is '$soname'"
for h in zudurered/exesvc_svc.h zudurered/resume_info.h zudurered/utils/clog \
    zudurered-platform/platformsim/platformsim.h zudurered-platform/appframework/moduleinfo.h \
    zudurered-platform/cutils/properties.h zudurered-platform/vxpfc/vxplatformcontrol.h; do
    [ -f "$incdir/$h" ] || fail "header $incdir/$h is missing"
done
for f in cmake/zudurered/zudureredConfig.cmake cmake/zudurered/zudureredConfigVersion.cmake \
    pkgconfig/zudurered.pc pkgconfig/zudurered-platformsim.pc; do
    [ -f "$libdir/$f" ] || fail "$libdir/$f is missing"
done

# ---- an install into the source tree ------------------------------------------
# Refused with one message before anything is written: by --prefix, by
# DESTDIR, through a link to the tree, and for one component alone.
step "an install into the source tree $src is refused"
inside=$src/zud-install-refused.$$
ln -s "$src" "$work/clone-link"
for how in prefix destdir link component; do
    env=()
    case $how in
    prefix) args=(--prefix "$inside") ;;
    destdir) args=(--prefix /usr) env=(DESTDIR="$inside") ;;
    link) args=(--prefix "$work/clone-link/zud-install-refused.$$") ;;
    component) args=(--component platform --prefix "$inside") ;;
    esac
    log=$work/refused-$how.log
    rc=0
    env "${env[@]}" "$cmake" --install "$build" "${args[@]}" >"$log" 2>&1 || rc=$?
    if [ -e "$inside" ]; then
        rm -rf "$inside"
        fail "$how: the install wrote into the source tree"
    fi
    [ "$rc" != 0 ] && [ "$(grep -c "CMake Error" "$log")" = 1 ] &&
        tr -s ' \n' '  ' <"$log" | grep -qF "inside the source tree $(cd "$src" && pwd -P), where lib/" ||
        { cat "$log"; fail "$how: the install into the source tree is not refused with one message"; }
done

# The host's sources are copied out of the tree, so that nothing next to
# them in the tree can stand in for what the prefix lacks.
cp -R "$src/tests/package/host" "$work/host"

# Runs a consumer build and checks that it loads zudurered from the prefix.
run_host() {
    local exe=$1
    local resolved
    resolved=$(ldd "$exe" | sed -n 's/^[[:space:]]*zudurered\.so\.1 => \([^ ]*\).*/\1/p')
    [ "$resolved" = "$libdir/zudurered.so.1" ] ||
        fail "$exe loads zudurered.so.1 from '${resolved:-nowhere}', not from $libdir"
    step "run $exe"
    "$exe" || fail "$exe exited with status $?"
}

# ---- consumer 1: find_package(zudurered) ------------------------------------
step "consumer with find_package(zudurered)"
"$cmake" -S "$work/host" -B "$work/host-cmake" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF ||
    fail "configuring the consumer with find_package(zudurered)"
found=$(sed -n 's/^zudurered_DIR:PATH=//p' "$work/host-cmake/CMakeCache.txt")
[ "$found" = "$libdir/cmake/zudurered" ] || fail "find_package(zudurered) found '$found'"
"$cmake" --build "$work/host-cmake" --parallel "$jobs" || fail "building the CMake consumer"
run_host "$work/host-cmake/consumer_host"
run_host "$work/host-cmake/bare_host"

# ---- consumer 2: pkg-config ---------------------------------------------------
step "consumer with pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --print-errors --exists zudurered zudurered-platformsim || fail "pkg-config"
[ "$(pkg-config --variable=prefix zudurered)" = "$prefix" ] ||
    fail "zudurered.pc names the prefix '$(pkg-config --variable=prefix zudurered)'"
cflags=$(pkg-config --cflags zudurered zudurered-platformsim)
libs=$(pkg-config --libs zudurered zudurered-platformsim)
echo "cflags: $cflags"
echo "libs:   $libs"
# Debian's Qt 5 is built with reduce_relocations: code that includes its
# headers is compiled with -fPIC. The run path is the consumer's own choice
# of where to find the prefix at run time.
mkdir -p "$work/host-pkgconfig"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -fPIC -Wall -Wextra $cflags -o "$work/host-pkgconfig/consumer_host" \
    "$work/host/main.cpp" $libs -Wl,-rpath,"$libdir" || fail "building the pkg-config consumer"
run_host "$work/host-pkgconfig/consumer_host"

# zudurered alone and no run path: the linker finds the platform libraries
# that zudurered.so.1 needs from the installed library itself.
cflags=$(pkg-config --cflags zudurered)
libs=$(pkg-config --libs zudurered)
# shellcheck disable=SC2086
"$cxx" -std=c++17 -fPIC -Wall -Wextra $cflags -o "$work/host-pkgconfig/bare_host" \
    "$work/host/bare_host.cpp" $libs || fail "building the pkg-config consumer of zudurered alone"
LD_LIBRARY_PATH=$libdir run_host "$work/host-pkgconfig/bare_host"

ok=1
step "both consumers ran"
