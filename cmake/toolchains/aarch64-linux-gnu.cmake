# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and,
# without a sysroot, Debian's multiarch Qt (qtbase5-dev:arm64, whose moc and
# rcc are this machine's, from qtbase5-dev-tools):
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# With a device SDK in a sysroot, add -DCMAKE_SYSROOT=DIR: headers, libraries
# and CMake packages (Qt's too) are then looked for only under DIR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Programs (moc, rcc) run on this machine; what is linked comes from the
# target's directories, under the sysroot when there is one.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through user-mode emulation when it is installed
# (qemu-user); the loader and the multiarch libraries are this machine's.
find_program(ZUD_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(ZUD_QEMU_AARCH64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUD_QEMU_AARCH64})
elseif(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "zudurered: no qemu-aarch64: the tests are built but cannot run here")
endif()
