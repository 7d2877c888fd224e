#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the program's pictures with ImageMagick's drawing primitives:
#   quillon.png      launcher icon, 128x128, transparent
#   Quillon-128.png  the same can on white, for the windows that show it
#   Quillon-32.png   32x32, transparent
#   zovlogo.png      the maker's wordmark, 200x60
# The can is drawn at four times its size and scaled down, so that its edges
# are smooth. Run from anywhere; the pictures are written beside this script.
set -euo pipefail
cd "$(dirname "$0")"

# The can in a 128-unit square: lid with its handle, a tapering body with
# ribs, and a quill standing in it.
can_mvg() {
  cat <<'EOF'
scale 4,4
stroke-linejoin round
stroke-linecap round

# shadow on the floor
fill #00000030 stroke none
ellipse 64,119 34,5 0,360

# quill standing in the can, behind the lid: vane, shaft, barbs
fill #2f6fb3 stroke #1d4a7a stroke-width 1.5
path 'M 74,34 C 76,20 96,6 121,3 C 119,14 106,32 86,42 Z'
stroke #e8eef5 stroke-width 1.6 fill none
path 'M 121,3 C 104,16 88,30 70,46'
stroke #1d4a7a stroke-width 1
line 106,10 98,10
line 100,16 90,18
line 112,12 110,20
line 104,20 102,28

# body
fill #c9ced6 stroke #3f464f stroke-width 3
polygon 30,42 98,42 90,114 38,114
fill #e4e8ee stroke none
polygon 36,45 50,45 49,110 41,110
stroke #7f8892 stroke-width 3 fill none
line 50,50 51,106
line 64,50 64,106
line 78,50 77,106

# lid and handle
fill #aab2bc stroke #3f464f stroke-width 3
path 'M 52,28 C 52,18 76,18 76,28'
roundrectangle 22,28 106,42 4,4
fill #d5dae1 stroke none
roundrectangle 26,31 102,34 2,2
EOF
}

draw_can() { # size, background, output
  convert -size 512x512 "xc:$2" -draw "$(can_mvg)" -resize "$1x$1" "$3"
}

draw_can 128 none png32:quillon.png
draw_can 128 white png24:Quillon-128.png
draw_can 32 none png32:Quillon-32.png

# The wordmark: a small can before the name.
convert -size 200x60 xc:white \
  \( -size 512x512 xc:none -draw "$(can_mvg)" -resize 48x48 \) -geometry +8+6 -composite \
  -font DejaVu-Sans-Bold -pointsize 30 -fill '#2b3139' -annotate +60+41 'Quillon' \
  -fill '#2f6fb3' -draw 'rectangle 60,48 186,50' \
  png24:zovlogo.png
