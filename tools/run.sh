#!/usr/bin/env bash
# Installs the dependencies, builds sorvane2 and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-deps.sh
bash tools/build-data.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE2_BUILD_TESTS=OFF
cmake --build build/release --parallel "$(nproc)" --target sorvane2
exec build/release/src/app/sorvane2 "$@"
