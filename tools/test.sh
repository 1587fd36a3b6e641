#!/bin/sh
# Builds and runs every test: the normal build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
./tools/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCORVANE_SAMPLE_MB=20 >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600

cmake -S . -B build-san -DCORVANE_SANITIZE=ON -DCORVANE_SAMPLE_MB=1 >/dev/null
cmake --build build-san -j"$jobs"
ctest --test-dir build-san -j"$jobs" --output-on-failure --timeout 900

# Fuzz targets, each for a bounded time, replaying every kept crash input.
./tools/fuzz.sh
./tools/fuzz_faults.sh

# A representative part of the end-to-end suite under valgrind memcheck.
MEMCHECK_BUILD=build ./tools/memcheck.sh
echo "test.sh: all tests passed"
