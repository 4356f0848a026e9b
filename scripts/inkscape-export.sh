#!/usr/bin/env bash
# Opens an SVG written by the dotweaver command in Inkscape (Debian's
# inkscape package; not part of CI) and exports it to PNG, then lists the
# objects Inkscape found (the paper and one layer per ink).
#   bash scripts/inkscape-export.sh [OUT.png]     # default: inkscape-export.png
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${BIN:-${BUILD_DIR:-build}/bin/dotweaver}")"
out="$(realpath -m "${1:-inkscape-export.png}")"
command -v inkscape >/dev/null || { echo "needs Inkscape: apt-get install inkscape" >&2; exit 1; }
[ -x "$BIN" ] || { echo "no $BIN: build it first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A 240x160 PNG of ramps and a soft disc.
python3 - "$work/in.png" <<'PY'
import math, struct, sys, zlib
w, h = 240, 160
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        d = math.hypot(x - 150, y - 76) / 62
        rows += bytes((int(255 * x / (w - 1)), int(255 * y / (h - 1)),
                       int(255 * d) if d < 1 else (30 if x < 40 else 220)))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
"$BIN" render "$work/in.png" "$work/poster.svg" -q --set "Cell Size=10" --set "Color Scheme=CMYK"
inkscape "$work/poster.svg" --export-type=png --export-filename="$out" 2>/dev/null
inkscape --query-all "$work/poster.svg" 2>/dev/null | cut -d, -f1
echo "exported $out"
