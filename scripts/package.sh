#!/bin/sh
# Builds the programs and makes their packages:
#   build/verscan_1.0.0_amd64.deb        (cpack -G DEB in build/)
#   build-win32/verscan-1.0.0-win32.zip  (cpack -G ZIP in build-win32/)
#   build-static/verscan-1.0.0-linux-x86_64.tar.gz   (static, cpack -G TGZ)
#   build-arm64/verscan_1.0.0_arm64.deb
#   build-arm64-static/verscan-1.0.0-linux-aarch64.tar.gz
set -e
cd "$(dirname "$0")/.."

# A fresh Debian machine may lack the compilers, CMake, or the tools the
# .deb is made with (dpkg-shlibdeps finds its dependencies; file finds the
# programs in it).
missing=""
for tool in cmake c++ i686-w64-mingw32-g++ aarch64-linux-gnu-g++ dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 || missing=yes
done
if [ -n "$missing" ]; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root=sudo
    $as_root apt-get update -q
    $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends build-essential cmake \
        g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-aarch64-linux-gnu dpkg-dev file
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

# The static programs and the arm64 one: the program alone.
for preset in static arm64-static arm64; do
    testing=""
    [ -f "build-$preset/CMakeCache.txt" ] || testing="-DBUILD_TESTING=OFF"
    cmake --preset "$preset" $testing >/dev/null
    cmake --build --preset "$preset" -j"$jobs" --target verscan >/dev/null
done

(cd build && cpack -G DEB >/dev/null)
(cd build-win32 && cpack -G ZIP >/dev/null)
(cd build-static && cpack -G TGZ >/dev/null)
(cd build-arm64 && cpack -G DEB >/dev/null)
(cd build-arm64-static && cpack -G TGZ >/dev/null)
ls -l build/verscan_*.deb build-win32/verscan-*-win32.zip build-static/verscan-*.tar.gz \
      build-arm64/verscan_*.deb build-arm64-static/verscan-*.tar.gz
