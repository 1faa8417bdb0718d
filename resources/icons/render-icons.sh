#!/usr/bin/env bash
# Renders the icon's PNG sizes from tessaron.svg (run after changing the SVG; the PNGs are kept
# in the repository so that building needs no SVG renderer). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" tessaron.svg -o "tessaron-$size.png"
done
