#!/bin/sh
# Builds both programs and makes their packages:
#   build/verscan_1.0.0_amd64.deb        (cpack -G DEB in build/)
#   build-win32/verscan-1.0.0-win32.zip  (cpack -G ZIP in build-win32/)
set -e
cd "$(dirname "$0")/.."

# A fresh Debian machine may lack the compilers, CMake, or the tools the
# .deb is made with (dpkg-shlibdeps finds its dependencies; file finds the
# programs in it).
missing=""
for tool in cmake c++ i686-w64-mingw32-g++ dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 || missing=yes
done
if [ -n "$missing" ]; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root=sudo
    $as_root apt-get update -q
    $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends build-essential cmake \
        g++-mingw-w64-i686 binutils-mingw-w64-i686 dpkg-dev file
fi

jobs=$(nproc)
# A build folder that the tests were built in keeps them; a new one gets the
# program alone, which needs no test framework.
testing=""
[ -f build/CMakeCache.txt ] || testing="-DBUILD_TESTING=OFF"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $testing >/dev/null
cmake --build build -j"$jobs" >/dev/null
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win32 -j"$jobs" >/dev/null

(cd build && cpack -G DEB >/dev/null)
(cd build-win32 && cpack -G ZIP >/dev/null)
ls -l build/verscan_*.deb build-win32/verscan-*-win32.zip
