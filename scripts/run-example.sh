#!/bin/sh
# Builds the Linux program and runs it on the example data file.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target verscan >/dev/null
cd examples
exec ../build/verscan
