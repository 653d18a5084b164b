#!/usr/bin/env bash
# Redraws the program's icons: resources/icons/vkm58.png from tools/vkm58icon.cpp, the log panel's
# action icons and the language switch's flags from tools/actionicons.cpp (the PNGs are
# committed; run this only after changing a drawing).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for tool in vkm58icon actionicons; do
    g++ -std=c++17 -fPIC -O1 "tools/$tool.cpp" -o "$out/$tool" $(pkg-config --cflags --libs Qt5Gui)
done
QT_QPA_PLATFORM=offscreen "$out/vkm58icon" resources/icons/vkm58.png 128
mkdir -p "$out/small" resources/qttrans/lang
QT_QPA_PLATFORM=offscreen "$out/actionicons" "$out/small" 32
mv "$out/small/clear.png" "$out/small/copy.png" "$out/small/select_all.png" resources/icons/
mv "$out/small/ru.png" "$out/small/en.png" resources/qttrans/lang/
