#!/usr/bin/env bash
# Draws the first-run window's cloud with ImageMagick and ffmpeg (no painted
# material) under src/assets/onboarding:
#   cloud.mp4   1152 × 704, 10 s at 25 fps, H.264 yuv420p, no sound: the
#               colour in the left half, the opacity as grey in the right
#               half (the same alpha-packed layout as the character clips);
#   pane.png    1152 × 1408 with alpha: where the questions may show;
#   reach.png   1152 × 1408, grey 0 and 255 only: where the window exists;
#   puff-0/1/2.webp  small clouds with alpha that drift beside it.
# The cloud is a body and a ring of billows (metaballs: round blobs blurred
# and levelled so neighbours melt together), lit from the upper left: each
# billow has a lit cap, and what the caps leave becomes the blue-grey shade
# in the creases. Every billow drifts on whole cycles of the 10 s loop, so
# the last frame runs into the first without a seam. Run it again after
# changing a recipe; the outputs are kept in the tree.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src/assets/onboarding"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

fps=25
seconds=10
width=576   # one half of the video; the frame's aspect 720 : 880
height=704
jobs=$(( $(nproc) > 6 ? 6 : $(nproc) ))
# One thread per picture: the frames are drawn side by side instead.
export MAGICK_THREAD_LIMIT=1

# Billows in video pixels: centre, radius, drift amplitude (x, y), the
# number of drift cycles per loop and a phase in turns. The body is a
# rounded rectangle under them that carries the questions.
billows='
150 156 90  6 4 1 0.00
262 138 96  5 5 1 0.31
382 140 92  6 4 2 0.57
462 184 78  5 5 1 0.83
108 296 70  4 6 1 0.12
104 434 70  5 5 2 0.44
106 562 68  4 5 1 0.71
470 304 70  4 6 2 0.26
472 442 70  5 5 1 0.62
470 566 68  4 5 1 0.90
176 596 70  6 4 1 0.37
290 600 70  5 4 2 0.05
404 596 70  6 4 1 0.52
'
body='roundrectangle 112,112 464,604 96,96'

# The draw primitives of the billows at frame `f` of `n`: the silhouette
# ("shape") or the lit caps ("light": smaller, shifted up and left).
# Arguments: table, frame, frames, kind, scale.
draw_billows() {
  awk -v f="$2" -v n="$3" -v kind="$4" -v s="$5" 'NF == 7 {
    pi = 3.14159265358979
    a = 2 * pi * ($6 * f / n + $7)
    x = $1 + $4 * sin(a)
    y = $2 + $5 * cos(a)
    r = $3 * (1 + 0.025 * sin(a + 1.3))
    if (kind == "light") { x -= 0.2 * r; y -= 0.3 * r; r *= 0.76 }
    printf "circle %.1f,%.1f %.1f,%.1f ", x * s, y * s, (x + r) * s, y * s
  }' <<<"$1"
}

# One cloud picture: shape and caps into colour and opacity.
# Arguments: size, shape draw, light draw, blur of the edge, colour output,
# opacity output.
paint_cloud() {
  local size=$1 shape=$2 light=$3 edge=$4
  convert -size "$size" xc:black -fill white -draw "$shape" -blur "0x$edge" -level 38%,62% \
    -colorspace gray -depth 8 "$6"
  convert \( -size "$size" gradient:'#cfdbef'-'#a9bbd9' \) \( -size "$size" gradient:'#ffffff'-'#eef3fb' \) \
    \( -size "$size" xc:black -fill white -draw "$light" -blur "0x$((edge + 4))" -level 10%,70% \) \
    -composite -depth 8 "$5"
}

frames=$((fps * seconds))
export -f draw_billows paint_cloud
export billows body width height work
seq 0 $((frames - 1)) | taskset -c 2-7 xargs -P "$jobs" -I{} bash -c '
  f={}
  name=$(printf "%s/%04d" "$work" "$f")
  shape="$(draw_billows "$billows" "$f" '"$frames"' shape 1) $body"
  light="$(draw_billows "$billows" "$f" '"$frames"' light 1) $body"
  paint_cloud "${width}x${height}" "$shape" "$light" 12 "$name-c.png" "$name-a.png"
  convert "$name-c.png" "$name-a.png" +append "$name.png"
  rm "$name-c.png"
'

# Baseline profile: the web view's H.264 decoders include one (openh264)
# that decodes nothing else.
ffmpeg -v error -y -framerate "$fps" -i "$work/%04d.png" -an -c:v libx264 -profile:v baseline -level 3.1 \
  -preset veryslow -crf 27 -pix_fmt yuv420p -g $((fps * 2)) -movflags +faststart "$out/cloud.mp4"

# The reach: every pixel the cloud covers in any frame, a little grown, and
# then made of 16 px blocks so that the window region read from it stays a
# short list of rectangles (its row ends change only every block).
convert "$work"/*-a.png -evaluate-sequence max -threshold 0 -morphology Dilate Disk:3 \
  -resize 200% -scale 72x88 -threshold 0 -scale 1152x1408 \
  -colorspace gray -type grayscale -depth 8 "$out/reach.png"

# The pane: a soft rounded surface over the page's reading area (the page
# inside the frame's rims), opaque where the questions sit and fading out
# into the cloud before its edge.
convert -size 1152x1408 xc:none -fill white \
  -draw 'roundrectangle 230,170 922,1166 110,110' \
  -draw 'circle 400,200 400,90 circle 600,180 600,64 circle 780,214 780,114' \
  -draw 'circle 420,1140 420,1040 circle 720,1150 720,1044' \
  -channel A -blur 0x22 +channel -depth 8 "$out/pane.png"

# Three puffs: a few billows each, in the puff's own pixels (no drift: the
# page bobs them). Arguments: width, height, billows, output.
puff() {
  local shape light
  shape=$(draw_billows "$3" 0 1 shape 1)
  light=$(draw_billows "$3" 0 1 light 1)
  paint_cloud "$1x$2" "$shape" "$light" 9 "$work/puff-c.png" "$work/puff-a.png"
  convert "$work/puff-c.png" "$work/puff-a.png" -alpha off -compose CopyOpacity -composite \
    -define webp:alpha-quality=80 -quality 82 "$4"
}
puff 640 349 '
160 210 92  0 0 0 0
282 160 118 0 0 0 0
412 172 104 0 0 0 0
520 222 82  0 0 0 0
330 240 96  0 0 0 0
' "$out/puff-0.webp"
puff 720 215 '
130 130 62  0 0 0 0
250 104 80  0 0 0 0
390 98  84  0 0 0 0
520 112 72  0 0 0 0
612 140 52  0 0 0 0
360 146 62  0 0 0 0
' "$out/puff-1.webp"
puff 480 288 '
140 176 82  0 0 0 0
248 124 100 0 0 0 0
350 180 76  0 0 0 0
240 200 80  0 0 0 0
' "$out/puff-2.webp"
du -b "$out"/* | sort -k2
