#!/usr/bin/env bash
# Draws the application icons in icons/ from icons/source/draw_icon.cpp (cairo) and packs the
# bundle icon. Run it after changing the drawing; the results are committed.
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
# png2icns stores 256 and 512 pixels as JPEG 2000, which a Mac's icon files of today don't and
# the guide's icon reader doesn't draw: it packs the small sizes, and the large ones are added
# as PNG elements ('ic08', 'ic09'), as a Mac's own icon files hold them.
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
png2icns "$work/small.icns" "$work"/icon_{16,32,128}.png >/dev/null
tail -c +9 "$work/small.icns" >"$work/body"
for entry in ic08:256 ic09:512; do
  png="$work/icon_${entry#*:}.png"
  { printf '%s' "${entry%%:*}"; printf "$(be32 $(($(stat -c %s "$png") + 8)))"; cat "$png"; } >>"$work/body"
done
{ printf 'icns'; printf "$(be32 $(($(stat -c %s "$work/body") + 8)))"; cat "$work/body"; } >icons/icon.icns
