# shellcheck shell=bash
# The cross build of ./test.sh for 64-bit Arm Linux. Sourced after
# scripts/setup.sh:
#
#   zud_cross_build [DIR]   library, stand-in platform and test suites built with
#                           cmake/toolchains/aarch64-linux-gnu.cmake (default
#                           DIR build-aarch64); the desk host is left out
#   zud_cross_check [DIR]   the artifacts are AArch64, zudurered.so.1 has its
#                           SONAME and needs the platform by its device names,
#                           and no undefined symbol is left in the libraries
#   zud_cross_emulation [DIR]
#                           whether user-mode emulation runs a Qt event loop
#                           here at all; prints why not
#   zud_cross_suite [DIR]   the suites run on aarch64 under user-mode emulation
#                           (through scripts/emulated.sh)
#   zud_cross_sdk [DIR]     the device build: the library cross-built against
#                           DIR's aarch64 stand-in installed alone as an SDK
#                           under a root, and installed with DESTDIR
#
# Each returns non-zero on failure and says what it proved.

ZUD_CROSS_LIBDIRS=(/usr/lib/aarch64-linux-gnu /lib/aarch64-linux-gnu /usr/aarch64-linux-gnu/lib)

zud_cross_build() {
    local dir="${1:-build-aarch64}" log qemu
    mkdir -p "$dir" || return 1
    log=$dir/cross-build.log
    # The suites run through scripts/emulated.sh, which tells the emulator's
    # own aborts from the programs' failures.
    local emulator=()
    qemu=$(zud_cross_qemu 2>/dev/null) &&
        emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$ZUD_ROOT/scripts/emulated.sh;$qemu")
    zud_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ZUD_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DZUDURERED_BUILD_TOOLS=OFF "${emulator[@]}" >"$log" 2>&1 ||
        { tail -n 40 "$log"; echo "cross build: FAILED (log in $log)" >&2; return 1; }
    echo "cross build: library, stand-in platform and $(find "$dir/bin" -name 'tst_*' | wc -l)" \
        "test programs built for aarch64"
}

# The ELF machine of FILE ("AArch64", "Advanced Micro Devices X86-64").
zud_elf_machine() {
    readelf -h "$1" | sed -n 's/^ *Machine: *//p'
}

# The NEEDED names of FILE, one a line.
zud_elf_needed() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

# The platform libraries zudurered.so.1 needs, by their device names.
ZUD_PLATFORM_SONAMES=(libappframework.so.1 libvxpfc.so libcutils.so)

# Those of ZUD_PLATFORM_SONAMES that FILE does not need, one a line.
zud_platform_unneeded() {
    local needed f
    needed=" $(zud_elf_needed "$1" | tr '\n' ' ')"
    for f in "${ZUD_PLATFORM_SONAMES[@]}"; do
        case "$needed" in *" $f "*) ;; *) echo "$f" ;; esac
    done
}

# What a library built against the stand-in installed alone as an SDK must
# show once installed into ROOT: SO (its zudurered.so.1) there, needing each
# platform library, and nothing of platform/ installed beside it. The SDK
# build (tests/package/sdk_test.sh) and the cross SDK build check with it.
# Prints what fails; returns non-zero then.
zud_sdk_install_check() {
    local root="$1" so="$2" f stray
    [ -f "$so" ] || { echo "SDK install: no $so" >&2; return 1; }
    for f in $(zud_platform_unneeded "$so"); do
        echo "SDK install: zudurered.so.1 does not need $f" \
            "(NEEDED: $(zud_elf_needed "$so" | tr '\n' ' '))" >&2
        return 1
    done
    stray=$(find "$root" -name 'lib*.so*' -o -name '*platform*' -o -path '*/appframework*' |
        sed "s|^$root||")
    [ -z "$stray" ] || { echo "SDK install: $root holds parts of platform/: $stray" >&2; return 1; }
    echo "SDK install: zudurered.so.1 needs $(zud_elf_needed "$so" | tr '\n' ' ')"
}

# The file a NEEDED name of a cross-built object stands for.
zud_cross_find_needed() {
    local name="$1" dir="$2" d
    for d in "$dir/lib" "${ZUD_CROSS_LIBDIRS[@]}"; do
        [ -e "$d/$name" ] && { echo "$d/$name"; return 0; }
    done
    return 1
}

# Undefined dynamic symbols of OBJECT that none of its NEEDED libraries
# defines; weak ones may stay undefined.
zud_cross_unresolved() {
    local object="$1" dir="$2" needed file defined
    defined=$(mktemp)
    for needed in $(zud_elf_needed "$object"); do
        file=$(zud_cross_find_needed "$needed" "$dir") || { echo "$needed (library not found)"; continue; }
        nm -D --defined-only "$file" | awk '{print $NF}' | sed 's/@.*//' >>"$defined"
    done
    nm -D --undefined-only "$object" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u |
        grep -vxF -f "$defined"
    rm -f "$defined"
}

zud_cross_check() {
    local dir="${1:-build-aarch64}" so f bad=0 machine soname unresolved
    so="$dir/lib/zudurered.so.1"
    [ -f "$so" ] || { echo "cross check: $so is missing" >&2; return 1; }
    for f in "$dir"/lib/*.so* "$dir"/bin/tst_*; do
        [ -L "$f" ] && continue
        machine=$(zud_elf_machine "$f")
        [ "$machine" = AArch64 ] || { echo "cross check: $f is for '$machine'" >&2; bad=1; }
    done
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = zudurered.so.1 ] || { echo "cross check: SONAME is '$soname'" >&2; bad=1; }
    for f in $(zud_platform_unneeded "$so"); do
        echo "cross check: zudurered.so.1 does not need $f" >&2
        bad=1
    done
    for f in "$dir"/lib/*.so*; do
        [ -L "$f" ] && continue
        unresolved=$(zud_cross_unresolved "$f" "$dir")
        [ -z "$unresolved" ] && continue
        echo "cross check: undefined in $(basename "$f"): $unresolved" >&2
        bad=1
    done
    [ "$bad" = 0 ] || return 1
    echo "cross check: every library and test program is AArch64; zudurered.so.1 has SONAME" \
        "zudurered.so.1, needs ${ZUD_PLATFORM_SONAMES[*]}, and no library" \
        "of the build leaves an undefined symbol that its needed libraries do not define"
}

# The emulator for the suites: qemu-user's aarch64 binary.
zud_cross_qemu() {
    command -v qemu-aarch64 || command -v qemu-aarch64-static ||
        { echo "cross suite: no qemu-aarch64 (package qemu-user)" >&2; return 1; }
}

# Whether the emulator runs a Qt event loop on this machine at all (some
# kernel and emulator pairs spin at the loop's first wait): the probe uses
# nothing of zudurered. Prints why not and returns 1 when it does not.
zud_cross_emulation() {
    local dir="${1:-build-aarch64}" qemu rc=0
    qemu=$(zud_cross_qemu) || { echo "no qemu-aarch64"; return 1; }
    [ -x "$dir/bin/event_loop_probe" ] || { echo "no $dir/bin/event_loop_probe"; return 1; }
    timeout 60 "$qemu" "$dir/bin/event_loop_probe" >"$dir/probe.log" 2>&1 || rc=$?
    case "$rc" in
    0) return 0 ;;
    124) echo "$(basename "$qemu") did not finish a minimal Qt event loop within 60 s here" ;;
    *) echo "$(basename "$qemu") ended a minimal Qt event loop with status $rc here" ;;
    esac
    echo "cross suite: the emulator cannot run Qt programs here; $dir/probe.log:" >&2
    tail -n 20 "$dir/probe.log" >&2
    return 1
}

zud_cross_suite() {
    local dir="${1:-build-aarch64}" qemu
    qemu=$(zud_cross_qemu) || return 1
    zud_ctest "$dir" --timeout 300 ||
        { echo "cross suite: FAILED under $qemu" >&2; return 1; }
    echo "cross suite: every aarch64 test program passed under $("$qemu" --version | head -n 1)"
}

# The device build of the README, with the SDK in a root of its own:
# CMAKE_FIND_ROOT_PATH re-roots the search as CMAKE_SYSROOT does. The root
# "/" after it keeps Debian's multiarch Qt in reach, which a real sysroot
# holds itself.
zud_cross_sdk() {
    local dir="${1:-build-aarch64}" work root stage so outside
    work=$(cd "$dir" && pwd)/device-sdk
    root=$work/sdk-root
    stage=$work/staging
    rm -rf "$work"
    mkdir -p "$work"
    DESTDIR=$root cmake --install "$dir" --component platform --prefix /usr >"$work/sdk.log" ||
        { cat "$work/sdk.log"; return 1; }
    zud_build "$work/build" -DCMAKE_TOOLCHAIN_FILE="$ZUD_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$root;/" -DZUDURERED_PLATFORM=system \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >"$work/build.log" 2>&1 ||
        { tail -n 40 "$work/build.log"; echo "cross SDK: build FAILED" >&2; return 1; }
    # The root "/" is searched too: every platform header and library must
    # have been found under $root all the same.
    outside=$(grep -E "^ZUD_PLATFORM_(HEADER|LIBRARY)_[A-Z0-9_]*:[A-Z]*=" "$work/build/CMakeCache.txt" |
        grep -v "=$root/")
    [ -z "$outside" ] ||
        { echo "cross SDK: the platform was not found under $root: $outside" >&2; return 1; }
    DESTDIR=$stage cmake --install "$work/build" >"$work/install.log" ||
        { cat "$work/install.log"; return 1; }
    so=$stage/usr/lib/zudurered.so.1
    zud_sdk_install_check "$stage" "$so" || return 1
    [ "$(zud_elf_machine "$so")" = AArch64 ] ||
        { echo "cross SDK: $so is not AArch64" >&2; return 1; }
    grep -qx "prefix=/usr" "$stage/usr/lib/pkgconfig/zudurered.pc" ||
        { echo "cross SDK: zudurered.pc does not name /usr" >&2; return 1; }
    rm -rf "$work"
    echo "cross SDK: zudurered.so.1 cross-built for aarch64 against the stand-in installed alone" \
        "under a root as an SDK (ZUDURERED_PLATFORM=system), staged with DESTDIR into usr/lib" \
        "with its headers and package files naming /usr, nothing of platform/"
}
