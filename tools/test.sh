#!/usr/bin/env bash
# Installs the dependencies, builds the tests and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE2_BUILD_TESTS=ON
cmake --build build/test --parallel "$jobs"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --parallel "$jobs" --output-on-failure --timeout 300
