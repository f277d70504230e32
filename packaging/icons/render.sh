#!/bin/sh
# Renders the PNG sizes of the icon from vornell.svg; the PNGs are committed, so a build
# needs no SVG renderer. Drawn on a 2-unit grid: a box filter keeps every size sharp.
set -eu
cd "$(dirname "$0")"
convert=$(command -v convert-im6.q16 || command -v convert)
"$convert" -background none -density 96 vornell.svg png32:vornell-256.png
for size in 16 32 48 64 128; do
  "$convert" vornell-256.png -filter box -resize "${size}x${size}" png32:"vornell-$size.png"
done
