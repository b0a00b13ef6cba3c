#!/usr/bin/env bash
# Draws the installer's background picture and icon with ImageMagick into resources/.
# The picture leaves calm, dark areas where the window paints its headline (top centre),
# the prompt (40,330) and the credit line (250,455).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Night sky, a band of hills and a lit valley floor.
convert -size 640x480 gradient:'#0d1633'-'#3b2a57' "$work/sky.png"
convert "$work/sky.png" \
  -seed 7 -attenuate 0.25 +noise Uniform \
  -fill '#f3e9c6' -draw 'circle 520,110 520,138' \
  -fill '#232a4a' -draw 'polygon 0,300 70,230 140,270 230,190 330,260 420,200 520,250 640,210 640,480 0,480' \
  -fill '#161b33' -draw 'polygon 0,330 110,280 210,320 300,270 400,315 500,285 640,320 640,480 0,480' \
  -fill '#0e1124' -draw 'rectangle 0,440 640,480' \
  "$work/scene.png"
# Stars in the upper sky, from a fixed seed, none behind the headline.
convert -size 640x200 xc:none -seed 11 +noise Random -channel G -separate +channel \
  -threshold 99.5% -fill black -draw 'rectangle 90,20 550,95' \
  -transparent black -fill '#fff8e0' -opaque white "$work/stars.png"
convert "$work/scene.png" "$work/stars.png" -geometry +0+0 -composite \
  -dither None -colors 256 -type Palette -compress None BMP3:"$here/background.bmp"

# Icon: a round gold medallion with a "Q", once with 256 colours and once with 16.
convert -size 32x32 xc:'#0d1633' \
  -fill '#c99a2e' -draw 'circle 15.5,15.5 15.5,1' \
  -fill '#f5d67a' -draw 'circle 15.5,15.5 15.5,4' \
  -fill '#0d1633' -font DejaVu-Sans-Bold -pointsize 20 -gravity center -annotate +0+1 'Q' \
  "$work/icon.png"
convert "$work/icon.png" -alpha off -dither None -colors 256 -type Palette BMP3:"$work/icon256.bmp"
convert "$work/icon.png" -alpha off -dither None -colors 16 -type Palette BMP3:"$work/icon16.bmp"
convert "$work/icon256.bmp" "$work/icon16.bmp" "$here/installer.ico"
echo "wrote $here/background.bmp and $here/installer.ico"
