#!/bin/sh
# Draws launcher.ico, the icon of Launcher.exe and of its installer: the product icon of
# resources/icon.png (scripts/make_pictures.sh) drawn afresh at each size Windows asks for,
# so that no size is a blurred copy of another. Run again after changing the icon there.
# Needs ImageMagick's `convert` and the DejaVu fonts (both installed by scripts/setup.sh).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sizes="256 48 32 24 16"
for s in $sizes; do
  # The 64-pixel picture's corner radius (14) and letter size (40), scaled.
  r=$((s * 14 / 64)) p=$((s * 40 / 64))
  convert -size "${s}x${s}" xc:none -fill '#f08c1a' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $r,$r" \
    -fill white -font DejaVu-Sans-Bold -pointsize "$p" -gravity center -annotate +0+0 'O' -depth 8 -strip "PNG32:$work/$s.png"
done
# The 256 entry is stored as PNG inside the .ico, the smaller ones as bitmaps.
convert $(for s in $sizes; do printf '%s ' "$work/$s.png"; done) "$here/launcher.ico"
