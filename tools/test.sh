#!/usr/bin/env bash
# Installs the dependencies, builds the tests and the benchmarks and runs them
# all: each test on its own and each benchmark once in a short run under
# CTest, then each test binary whole, twice over in shuffled order.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh
# The real-data tests need the dictionary and pitch list; each generator
# returns at once when its output is current.
bash tools/build-data.sh
jobs=$(nproc)
# Relative paths in the compiler cache, so a fresh clone elsewhere reuses it.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The benchmarks build in the same tree, so that one that no longer builds or
# runs fails here; they share the tests' objects and cache.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE2_BUILD_TESTS=ON -DSORVANE2_BUILD_BENCH=ON
# Moc's file list is refreshed only when its stamp is gone; modules come and
# go through .cmake fragments, so drop the stamps (cheap: unchanged files are
# not re-mocced).
find build/test -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build build/test --parallel "$jobs"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --parallel "$jobs" --output-on-failure --timeout 300
# No test may lean on what an earlier one left in the process: every binary
# also runs all its tests in one process, twice, each time in a random order
# (the seed is in the output of a failed run).
find tests -type f -name '*_tests' -perm -u+x -print0 | sort -z |
  xargs -0 -P "$jobs" -I{} bash -c \
    'out=$(QT_QPA_PLATFORM=offscreen timeout 900 "$1" --gtest_shuffle --gtest_repeat=2 2>&1) || { printf "FAILED as a whole: %s\n%s\n" "$1" "$out"; exit 1; }' _ {}
