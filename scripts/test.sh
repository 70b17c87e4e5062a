#!/bin/sh
# Installs what the build and the tests need, builds both programs and their
# packages and runs every test: unit tests, the real programs on Linux and
# under Wine, the packages.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "$(id -u)" -eq 0 ]; then
    .ci/install-deps
else
    sudo .ci/install-deps
fi

# The C++ sources keep the house format (.clang-format).
find report console frame platform tests \( -name '*.cc' -o -name '*.h' \) -print |
    xargs clang-format --dry-run -Werror

jobs=$(nproc)
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
      -DCMAKE_BUILD_TYPE=Release
cmake --build build-win32 -j"$jobs"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
      -DVERSCAN_WIN32_EXE="$root/build-win32/verscan.exe"
cmake --build build -j"$jobs"

# The packages, which the tests unpack and run.
(cd build && cpack -G DEB)
(cd build-win32 && cpack -G ZIP)
export VERSCAN_REQUIRE_PACKAGES=1

# One Wine prefix for the whole run, made before the tests start in parallel.
export VERSCAN_WINEPREFIX="$root/build/wineprefix"
WINEPREFIX="$VERSCAN_WINEPREFIX" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
WINEPREFIX="$VERSCAN_WINEPREFIX" wineserver -w || true

cd build
ctest --output-on-failure -j"$jobs"
