#!/bin/sh
# Builds the Linux program and runs it on the example data file.
set -e
cd "$(dirname "$0")/.."

# A fresh Debian machine may lack the compiler and CMake.
if ! command -v cmake >/dev/null 2>&1 || ! command -v c++ >/dev/null 2>&1; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root=sudo
    $as_root apt-get update -q
    $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends build-essential cmake
fi

# A build folder that the tests were built in keeps them; a new one gets the
# program alone, which needs no test framework.
testing=""
[ -f build/CMakeCache.txt ] || testing="-DBUILD_TESTING=OFF"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $testing >/dev/null
cmake --build build -j"$(nproc)" --target verscan >/dev/null
cd examples
exec ../build/verscan
