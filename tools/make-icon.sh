#!/usr/bin/env bash
# Redraws resources/icons/vkm58.png from tools/vkm58icon.cpp (the PNG is committed; run this only
# after changing the drawing).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -fPIC -O1 tools/vkm58icon.cpp -o "$out/vkm58icon" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$out/vkm58icon" resources/icons/vkm58.png 128
