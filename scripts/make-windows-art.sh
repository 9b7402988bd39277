#!/usr/bin/env bash
# Draws the Windows program's icons and logo bitmap from the project's art
# (ui/resources/art and the PNGs beside it). The results are committed, so
# that a Windows build needs neither rsvg-convert nor ImageMagick; run this
# again after the art changes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=ui/resources/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The application icon at every size Windows asks for, 100 % to 200 %.
sizes=(16 20 24 32 40 48 64 256)
for s in "${sizes[@]}"; do
  rsvg-convert -w "$s" -h "$s" ui/resources/art/pelmar-icon.svg -o "$work/icon-$s.png"
done
files=()
for s in "${sizes[@]}"; do files+=("$work/icon-$s.png"); done
convert "${files[@]}" "$out/pelmar.ico"
# The About box's picture.
convert ui/resources/icon128-48.png -depth 8 "$out/about.ico"
# The logo, as a 24-bit bitmap.
convert ui/resources/bitmap131.png -depth 8 -type TrueColor -alpha off BMP3:"$out/bitmap131.bmp"
ls -l "$out"
