#!/usr/bin/env bash
# Redraws assets/icon.ico from tools/icon/make_icon.cpp (needs qt6-svg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC tools/icon/make_icon.cpp -o "$work/make_icon" \
  $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/make_icon" assets/icon.ico
