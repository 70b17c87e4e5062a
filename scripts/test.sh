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

# Each build is a CMake preset (CMakePresets.json, `cmake --list-presets`),
# with a build preset of the same name and, where the build runs tests (not
# win32 or arm64-static), a test preset too; a test that a build cannot run
# carries a label that its test preset leaves out (tests/CMakeLists.txt).
jobs=$(nproc)
build() {
    cmake --preset "$1"
    cmake --build --preset "$1" -j"$jobs"
}

# The Windows build first: the release build's tests run its verscan.exe
# under Wine.  The static programs (for any Linux) and the arm64 program
# (cross-built with Debian's compiler) before the release build's tests too,
# which check their packages.
build win32
build release
build static
build arm64-static
build arm64

# The packages, which the tests unpack and run: both .deb, the zip, both
# tarballs.
(cd build && cpack -G DEB)
(cd build-arm64 && cpack -G DEB)
(cd build-win32 && cpack -G ZIP)
(cd build-static && cpack -G TGZ)
(cd build-arm64-static && cpack -G TGZ)
export VERSCAN_REQUIRE_PACKAGES=1

# One Wine prefix for the whole run, made before the tests start in parallel.
export VERSCAN_WINEPREFIX="$root/build/wineprefix"
WINEPREFIX="$VERSCAN_WINEPREFIX" WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
WINEPREFIX="$VERSCAN_WINEPREFIX" wineserver -w || true

ctest --preset release -j"$jobs"

# The static program runs the suite as the packaged one does.  The arm64
# program's tests run under qemu-aarch64, with the release build's
# hold_reads, whose system calls are this machine's, as the emulator's are.
ctest --preset static -j"$jobs"
ctest --preset arm64 -j"$jobs"

# The Linux program's other builds, each with the tests it runs: Clang, whose
# thread-safety analysis checks the lock rules written into the source
# (a broken rule, like any other warning, fails the build); AddressSanitizer
# with UndefinedBehaviorSanitizer; ThreadSanitizer.  A sanitizer's report
# fails the run that makes it, and with it the test.
for preset in clang asan tsan; do
    build "$preset"
    ctest --preset "$preset" -j"$jobs"
done
