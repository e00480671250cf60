#!/usr/bin/env bash
# Draws the product mark (a rounded frame with a tick, sky on navy) and writes the icon set
# under icons/. The outputs are committed; run this again only when the mark changes.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sky='#38bdf8'
navy='#030d1c'
master=1024

# Drawn once large, then scaled down, so every size is the same picture.
convert -size ${master}x${master} xc:none \
  -fill "$navy" -draw "roundrectangle 0,0 $((master - 1)),$((master - 1)) 224,224" \
  -fill none -stroke "$sky" -strokewidth 72 \
  -draw "roundrectangle 236,236 788,788 96,96" \
  -strokewidth 76 \
  -draw "stroke-linecap round stroke-linejoin round polyline 372,528 470,626 656,418" \
  "$work/master.png"

png() {  # size output
  convert "$work/master.png" -filter Lanczos -resize "$1x$1" -depth 8 -strip \
    -define png:exclude-chunks=date,time -define png:color-type=6 "$2"
}

png 32 "$out/32x32.png"
png 128 "$out/128x128.png"
png 256 "$out/128x128@2x.png"
for s in 16 32 64 128 256 512; do png "$s" "$work/$s.png"; done
# The 16 x 16 picture is also the program's default window icon (compiled in at build time).
cp "$work/16.png" "$out/16x16.png"

convert "$work/16.png" "$work/32.png" "$work/128.png" "$work/256.png" "$out/icon.ico"

# icns: a 'icns' header and one PNG-coded element per size.
python3 - "$work" "$out/icon.icns" <<'PY'
import struct, sys
work, target = sys.argv[1], sys.argv[2]
elements = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256), ("ic09", 512)]
body = b""
for kind, size in elements:
    data = open(f"{work}/{size}.png", "rb").read()
    body += kind.encode() + struct.pack(">I", len(data) + 8) + data
with open(target, "wb") as f:
    f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
echo "icons written to $out/"
