#!/usr/bin/env bash
# Generates the program's data files from Debian packages. Each generator in
# tools/data/ builds one file and skips the work when its output is current.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for generator in tools/data/build-*.sh; do
  bash "$generator"
done
