#!/usr/bin/env bash
# Vector output of the dotweaver command: a 4K picture (3840x2160, smooth
# tones with edges) at Cell Size 8 in CMYK written as SVG and as PDF, the
# best wall time of RUNS runs (default 2) of each, the number of dots and
# the file's size.
# Uses build/bin (BUILD_DIR to change; BIN names another command).
#   bash scripts/bench-vector.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${BIN:-${BUILD_DIR:-build}/bin/dotweaver}")"
RUNS="${RUNS:-2}"
[ -x "$BIN" ] || { echo "no $BIN: build it first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work/in.png" <<'PY'
import math, struct, sys, zlib
w, h = 3840, 2160
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        d = math.hypot(x - 2300, y - 1000) / 900.0
        r = int(255 * x / (w - 1))
        g = int(255 * y / (h - 1))
        b = int(255 * d) if d < 1 else (40 if x < 700 else 210)
        rows += bytes((r, g, b))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
for ext in svg pdf; do
  best=""
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    "$BIN" render "$work/in.png" "$work/out.$ext" -q --set "Cell Size=8" --set "Color Scheme=CMYK"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  size=$(stat -c %s "$work/out.$ext")
  extra=""
  if [ "$ext" = svg ]; then
    extra=", $(grep -o 'Z' "$work/out.$ext" | wc -l) outlines"
  fi
  printf '4K CMYK Cell Size 8 -> %s: best of %s runs %.2f s, %.1f MB%s\n' \
    "$ext" "$RUNS" "$best" "$(echo "$size / 1000000" | bc -l)" "$extra"
done
