#!/usr/bin/env bash
# Draws the application icon and the hand pointer that ship with Pollwick.
# Run once by hand when the drawings change; the build uses the files it
# writes and needs neither ImageMagick nor Python.
set -euo pipefail
cd "$(dirname "$0")/../resources"

# The icon: a survey sheet on a clipboard, drawn once at 256 pixels and
# scaled down for the smaller sizes.
convert -size 256x256 xc:none \
  -fill '#2f6db5' -draw 'roundrectangle 12,12 244,244 40,40' \
  -fill white -draw 'roundrectangle 52,40 204,228 12,12' \
  -fill '#f2b632' -draw 'roundrectangle 92,24 164,60 10,10' \
  -fill none -stroke '#2f6db5' -strokewidth 7 \
  -draw 'rectangle 72,84 100,112' \
  -draw 'rectangle 72,134 100,162' \
  -draw 'rectangle 72,184 100,212' \
  -stroke none -fill '#a9c1e2' \
  -draw 'roundrectangle 114,92 184,104 6,6' \
  -draw 'roundrectangle 114,142 184,154 6,6' \
  -draw 'roundrectangle 114,192 170,204 6,6' \
  -fill none -stroke '#2fa84f' -strokewidth 11 -draw 'polyline 70,92 86,110 112,70' \
  -draw 'polyline 70,142 86,160 112,120' \
  -strip PNG32:icons/pollwick-256.png
for size in 128 48 32; do
  convert icons/pollwick-256.png -filter Lanczos -resize "${size}x${size}" \
    -strip PNG32:"icons/pollwick-${size}.png"
done

# The hand pointer: a 32 x 32 cursor with 32-bit colour, its hot spot at
# the tip of the finger.
python3 - <<'PY'
import struct

art = [
    ".....BB.........",
    "....BWWB........",
    "....BWWB........",
    "....BWWB........",
    "....BWWB........",
    "....BWWBBB......",
    "....BWWBWWBBB...",
    "....BWWBWWBWWBB.",
    ".BB.BWWBWWBWWBWB",
    "BWWBBWWWWWWWWWWB",
    "BWWWBWWWWWWWWWWB",
    ".BWWBWWWWWWWWWWB",
    "..BWWWWWWWWWWWWB",
    "..BWWWWWWWWWWWWB",
    "...BWWWWWWWWWWWB",
    "...BWWWWWWWWWWB.",
    "....BWWWWWWWWWB.",
    "....BWWWWWWWWB..",
    ".....BWWWWWWWB..",
    ".....BBBBBBBBB..",
]
size, hot_x, hot_y = 32, 5, 0
colours = {"B": (0, 0, 0, 255), "W": (255, 255, 255, 255), ".": (0, 0, 0, 0)}

def pixel(x, y):
    if y < len(art) and x < len(art[y]):
        return colours[art[y][x]]
    return colours["."]

pixels = bytearray()
mask = bytearray()
for y in reversed(range(size)):  # bitmaps run bottom-up
    bits = 0
    for x in range(size):
        r, g, b, a = pixel(x, y)
        pixels += bytes((b, g, r, a))
        bits = (bits << 1) | (1 if a == 0 else 0)
    mask += struct.pack(">I", bits)

header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                     len(pixels) + len(mask), 0, 0, 0, 0)
image = header + pixels + mask
cursor = struct.pack("<HHH", 0, 2, 1)
cursor += struct.pack("<BBBBHHII", size, size, 0, 0, hot_x, hot_y,
                      len(image), 6 + 16)
with open("HAND-M.CUR", "wb") as out:
    out.write(cursor + image)
PY
