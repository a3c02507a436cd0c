#!/usr/bin/env bash
# Draws the application icons in icons/ from icons/source/draw_icon.cpp (cairo) and packs the
# bundle icon with png2icns. Run it after changing the drawing; the results are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -o "$work/draw_icon" icons/source/draw_icon.cpp $(pkg-config --cflags --libs cairo)
"$work/draw_icon" 32 icons/32x32.png
"$work/draw_icon" 128 icons/128x128.png
"$work/draw_icon" 256 icons/128x128@2x.png
"$work/draw_icon" 512 icons/icon.png
# The .icns holds the sizes its format names; it is made from the same drawing.
for s in 16 32 128 256 512; do "$work/draw_icon" $s "$work/icon_$s.png"; done
png2icns icons/icon.icns "$work"/icon_{16,32,128,256,512}.png >/dev/null
