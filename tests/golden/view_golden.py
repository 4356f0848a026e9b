#!/usr/bin/env python3
"""Draws the stored golden frames as one PNG contact sheet, for a look by eye.

usage: view_golden.py OUT.png [WIDTH_SUFFIX]   (suffix w64 or w32, default w64)
Each frame is shown over a checkerboard (so alpha shows), scaled 3x.
"""
import glob, os, struct, sys, zlib

def read(path):
    data = open(path, 'rb').read()
    assert data[:4] == b'DWG1'
    depth, w, h = struct.unpack('<III', data[4:16])
    px = data[16:]
    out = []
    for i in range(w * h):
        if depth == 8:
            a, r, g, b = [v / 255 for v in px[4 * i:4 * i + 4]]
        elif depth == 16:
            a, r, g, b = [v / 32768 for v in struct.unpack('<4H', px[8 * i:8 * i + 8])]
        else:
            a, r, g, b = struct.unpack('<4f', px[16 * i:16 * i + 16])
        out.append((a, r, g, b))
    return w, h, out

def png(path, w, h, rows):
    raw = b''.join(b'\0' + bytes(r) for r in rows)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

def main():
    out = sys.argv[1]
    suffix = sys.argv[2] if len(sys.argv) > 2 else 'w64'
    folder = os.path.join(os.path.dirname(__file__), '..', 'data', 'golden')
    files = sorted(glob.glob(os.path.join(folder, '*_%s.dwg' % suffix)))
    s, cols = 3, 5
    w, h = 64 * s + 4, 48 * s + 4
    sheet_rows = (len(files) + cols - 1) // cols
    W, H = cols * w, sheet_rows * h
    img = [[60] * (3 * W) for _ in range(H)]
    for n, path in enumerate(files):
        fw, fh, px = read(path)
        ox, oy = (n % cols) * w + 2, (n // cols) * h + 2
        for y in range(fh * s):
            for x in range(fw * s):
                a, r, g, b = px[(y // s) * fw + x // s]
                a = min(max(a, 0.0), 1.0)
                bg = 0.8 if ((x // 8 + y // 8) % 2) else 0.6
                for k, c in enumerate((r, g, b)):
                    c = min(max(c, 0.0), 1.0) * a + bg * (1 - a)
                    img[oy + y][3 * (ox + x) + k] = int(c * 255)
        print(n, os.path.basename(path))
    png(out, W, H, img)

main()
