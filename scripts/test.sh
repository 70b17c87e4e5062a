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

(cd build && ctest --output-on-failure -j"$jobs")

# The tests of the Linux program alone: not the Windows build, not the packages.
not_native='e2e[.]test_console_wine|e2e[.]test_calls_per_byte|packaging[.]|doc[.]'

# The Linux program built with Clang, whose thread-safety analysis checks
# the lock rules written into the source (GUARDED_BY, REQUIRES): a broken
# rule, like any other warning, fails the build.  Its tests then run on it.
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=ON -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror"
cmake --build build-clang -j"$jobs"
(cd build-clang && ctest --output-on-failure -j"$jobs" -E "^($not_native)")

# The Linux program under the sanitizers, with its unit and end-to-end tests:
# AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer.  A
# report fails the run that makes it, and with it the test.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1
# ThreadSanitizer runs a signal's handler once the thread leaves an
# intercepted call or waits in poll, not in read: job control's SIGTSTP comes
# in a read of the data file held until after the stop, and SIGTTOU in a
# terminal call that the kernel makes again at once: neither handler runs.
# They run on the other builds.
not_under_tsan='e2e[.]test_job_control'
# A sanitizer's own memory and threads do not fit the limits of these runs.
not_sanitized='e2e[.]test_limits'
for sanitizers in address,undefined thread; do
    dir="build-$(echo "$sanitizers" | tr , -)"
    skip="$not_native|$not_sanitized"
    [ "$sanitizers" = thread ] && skip="$skip|$not_under_tsan"
    link="-fsanitize=$sanitizers"
    # ThreadSanitizer's wrapper runs before the fault handler, with a fault's
    # alignment check still on: a first call of its, bound lazily, would send
    # the dynamic linker's misaligned loads into a second fault.  Linked into
    # the program, the runtime is bound at start.
    [ "$sanitizers" = thread ] && link="$link -static-libtsan"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
          -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizers -fno-sanitize-recover=all" \
          -DCMAKE_EXE_LINKER_FLAGS="$link"
    cmake --build "$dir" -j"$jobs"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" -E "^($skip)")
done
