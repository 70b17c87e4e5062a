# Cross-compiling for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs run under qemu-aarch64 where the
# build machine is no arm64 one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests run the programs through the emulator, which finds the C
# library of the cross compiler through QEMU_LD_PREFIX (tests/CMakeLists.txt
# sets it to CMAKE_FIND_ROOT_PATH), so that a command line is the emulator
# and the program alone.
find_program(VERSCAN_QEMU_AARCH64 qemu-aarch64)
if(VERSCAN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VERSCAN_QEMU_AARCH64})
endif()
