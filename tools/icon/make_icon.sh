#!/usr/bin/env bash
# Draws Kestrova's icon, a kestrel's swept wings forming a "K" on a blue rounded square, and writes it as
# lol.ico at the repository's top with the sizes 16 to 256. Needs ImageMagick 6 (`convert`).
# The same ImageMagick gives the same bytes: no dates or comments go into the file.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn at 1024 px and scaled down, so that every size is smoothed the same way.
convert -size 1024x1024 gradient:'#3B8ED0'-'#17507F' -alpha set \
  \( -size 1024x1024 xc:none -fill white -draw 'roundrectangle 40,40 983,983 210,210' \) \
  -compose DstIn -composite "$work/tile.png"

# The mark: the stem of the K, a wing sweeping up to the right, and a tail feather down to the right.
convert -size 1024x1024 xc:none -fill '#F4F8FC' -stroke none \
  -draw "roundrectangle 262,232 386,792 40,40" \
  -draw "path 'M 386,560 L 386,430 C 520,380 650,300 790,196 C 770,300 720,380 650,430 L 720,420 C 690,480 630,520 560,540 Z'" \
  -draw "path 'M 410,540 L 520,480 L 800,800 L 650,800 Z'" \
  "$work/mark.png"

convert "$work/tile.png" "$work/mark.png" -compose over -composite \
  -strip -define png:exclude-chunks=date,time "$work/icon.png"
convert "$work/icon.png" -filter Lanczos -define icon:auto-resize=256,128,64,48,32,24,16 -strip lol.ico
