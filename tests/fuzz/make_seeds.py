#!/usr/bin/env python3
"""Writes the seed corpus of frame_fuzz (tests/fuzz/corpus/).

Each seed is encoded the way frame_fuzz.cpp reads its input through
FuzzedDataProvider: numbers are taken from the end of the input (first
number last, most significant byte first), the pixel pattern is what is
left at the front. Keep the order of reads here in step with the target.

    python3 tests/fuzz/make_seeds.py
"""
import os
import struct

INT32_MIN = -(2 ** 31)
INT32_MAX = 2 ** 31 - 1
UINT32_MAX = 2 ** 32 - 1

# Parameter types by position 1..52, as parameter setup adds them.
SLIDER, POPUP, CHECKBOX, ANGLE, POINT, COLOR, GROUP = range(7)
TYPES = {1: POPUP, 2: SLIDER, 3: SLIDER, 4: SLIDER, 5: SLIDER, 6: ANGLE, 7: SLIDER, 8: SLIDER,
         9: CHECKBOX, 10: CHECKBOX, 11: GROUP, 12: POPUP, 13: GROUP, 14: SLIDER, 15: POINT,
         16: POINT, 17: COLOR, 18: COLOR, 19: GROUP, 20: GROUP, 21: POPUP, 22: POPUP,
         23: POPUP, 24: POPUP, 25: POPUP, 26: GROUP, 27: GROUP, 28: POPUP}
for p in range(29, 39):
    TYPES[p] = SLIDER
TYPES[39] = TYPES[40] = GROUP
TYPES[41] = TYPES[50] = SLIDER
for p in range(42, 46):
    TYPES[p] = ANGLE
for p in range(46, 50):
    TYPES[p] = COLOR
TYPES[51] = TYPES[52] = GROUP
NAMES = {'Shape': 1, 'Cell Size': 2, 'Dot Scale': 3, 'Offset X': 4, 'Offset Y': 5,
         'Rotation': 6, 'Contrast': 7, 'Mix': 8, 'Invert': 9, 'Transparent BG': 10,
         'Color Scheme': 12, 'Gradient Amount': 14, 'Gradient Start': 15, 'Gradient End': 16,
         'Start Color': 17, 'End Color': 18, 'Shape 1': 21, 'Shape 2': 22, 'Shape 3': 23,
         'Shape 4': 24, 'Shape 5': 25, 'Blend Style': 28, 'Softness': 29, 'Threshold': 30,
         'Pre Exposure': 31, 'Shadow Detail': 32, 'Highlight Detail': 33, 'Wave Amount': 34,
         'Wave Scale': 35, 'Grain': 36, 'Paper Tint': 37, 'Black Wear': 38,
         'Black Generation': 41, 'Cyan Angle': 42, 'Magenta Angle': 43, 'Yellow Angle': 44,
         'Black Angle': 45, 'Cyan Ink': 46, 'Magenta Ink': 47, 'Yellow Ink': 48,
         'Black Ink': 49, 'Misregistration': 50}


class Seed:
    def __init__(self):
        self.tail = []  # bytes in the order the target consumes them

    def in_range(self, value, lo, hi, bits=32):
        span = hi - lo
        n = 0
        while n * 8 < bits and (span >> (n * 8)) > 0:
            n += 1
        v = (value - lo) % (2 ** (8 * n)) if n else 0
        self.tail += list(v.to_bytes(n, 'big')) if n else []

    def boolean(self, b):
        self.in_range(1 if b else 0, 0, 255, 8)

    def raw_long(self, v):
        self.in_range(v, INT32_MIN, INT32_MAX)

    def long_param(self, v):
        if v is None:
            self.in_range(0, 0, 3)  # the default
        else:
            self.in_range(3, 0, 3)  # raw
            self.raw_long(v)

    def scale(self, s):
        self.boolean(False)
        self.raw_long(s[0])
        self.in_range(s[1], 0, UINT32_MAX)

    def encode(self, depth, legacy, width, height, controls, padding, sx, sy, pattern):
        self.in_range({8: 0, 16: 1, 32: 2}[depth], 0, 2)
        if depth != 32:
            self.boolean(legacy)
        self.in_range(width, 0, 1024)
        self.in_range(height, 0, 1024)
        values = {NAMES[k]: v for k, v in controls.items()}
        for pos in range(1, 53):
            t = TYPES[pos]
            v = values.get(pos)
            if t in (SLIDER, POPUP, CHECKBOX):
                self.long_param(v)
            elif t == ANGLE:
                self.long_param(None if v is None else int(v * 65536))
            elif t == POINT:
                self.long_param(None if v is None else int(v[0] * 65536))
                self.long_param(None if v is None else int(v[1] * 65536))
            elif t == COLOR:
                self.boolean(v is not None)
                if v is not None:
                    self.tail += list(v)  # alpha, red, green, blue
        self.in_range(padding // 4, 0, 15)
        self.scale(sx)
        self.boolean(sy is None)
        if sy is not None:
            self.scale(sy)
        return bytes(pattern) + bytes(reversed(self.tail))


def floats(values):
    """Pattern bytes that make float channels of these values: 0x80..0x8F
    pick the palette (NaN, -NaN, +inf, -inf, 0, -0, 1, 0.5, -1, 2.5, 1e30,
    -1e30, max, -max, denorm, min), 0x00..0x7F a ramp, 0xF0.. raw bits."""
    return bytes(values)


NAN, MNAN, INF, MINF, ZERO, MZERO, ONE, HALF, MONE, TWOHALF, BIG, MBIG, MAX, MMAX, DEN, MIN = (
    0x80 + i for i in range(16))

SEEDS = {
    'b8_smart_defaults': (8, False, 64, 48, {}, 40, (1, 1), None, range(0, 256, 7)),
    'b8_legacy_bands_rgb_hardmix': (
        8, True, 97, 100, {'Color Scheme': 2, 'Blend Style': 2, 'Grain': 70, 'Softness': 30,
                           'Shadow Detail': 40, 'Highlight Detail': 60, 'Pre Exposure': -50},
        12, (1, 2), None, range(3, 250, 11)),
    'b16_lines_wave_odd_scale': (
        16, False, 33, 17, {'Shape': 3, 'Cell Size': 5, 'Wave Amount': 100, 'Wave Scale': 5},
        4, (-5, 3), (7, 2), range(0, 256, 5)),
    'b16_legacy_mixed_texture_gradient': (
        16, True, 120, 96, {'Shape 1': 9, 'Shape 2': 11, 'Shape 3': 4, 'Shape 4': 10,
                            'Shape 5': 2, 'Black Wear': 100, 'Paper Tint': 100,
                            'Gradient Amount': 100, 'Gradient Start': (10, 10),
                            'Gradient End': (10, 10), 'Transparent BG': 1},
        60, (1, 1), None, range(255, 0, -9)),
    'f32_edge_values_half_mix': (
        32, False, 40, 40, {'Mix': 50, 'Color Scheme': 2, 'Blend Style': 2},
        0, (1, 1), None, floats([NAN, ONE, INF, HALF, MINF, 0x20, MNAN, BIG, MBIG, MAX, DEN,
                                 MZERO, 0x7F, MONE, TWOHALF])),
    'f32_empty': (32, False, 0, 0, {}, 0, (0, 0), None, b''),
    'b16_zero_wide': (16, False, 0, 50, {}, 8, (1, 1), None, b'\x01'),
    'f32_extreme_controls': (
        32, False, 1, 300, {'Cell Size': INT32_MAX, 'Offset X': INT32_MIN, 'Offset Y': INT32_MAX,
                            'Rotation': 32767, 'Dot Scale': INT32_MAX, 'Contrast': -1,
                            'Wave Amount': INT32_MAX, 'Wave Scale': INT32_MIN,
                            'Mix': INT32_MAX, 'Grain': INT32_MIN, 'Threshold': INT32_MAX},
        16, (INT32_MAX, 1), (INT32_MIN, 1), floats([NAN, INF, 0x40])),
    'b8_wide_row_zero_scale': (
        8, False, 300, 1, {'Shape': 8, 'Cell Size': 2, 'Dot Scale': 200}, 60, (0, 0), (0, 1),
        range(256)),
    'f32_raw_bits_rgb_transparent': (
        32, False, 128, 128, {'Color Scheme': 2, 'Blend Style': 2, 'Transparent BG': 1,
                              'Shape': 10, 'Cell Size': 3, 'Invert': 1},
        4, (INT32_MAX, 1), None, bytes([0xF0, 0x7F, 0xC0, 0x00, 0x01, 0xFF, 0x80, 0x00, 0x00,
                                        0x3F, 0x00, 0x00, 0x00, 0xF5, 0xBF, 0x80])),
    'f32_cmyk_hard_mix_edge_values': (
        32, False, 45, 37, {'Color Scheme': 3, 'Blend Style': 2, 'Grain': 50, 'Wave Amount': 40,
                            'Shape': 5, 'Cell Size': 7},
        0, (1, 1), None, floats([NAN, ONE, ZERO, HALF, INF, MINF, 0x10, 0x7F, MONE, TWOHALF,
                                 DEN, 0x40, MNAN])),
    'f32_inks_misregistration': (
        32, False, 61, 43, {'Color Scheme': 3, 'Black Generation': 40, 'Cyan Angle': -30,
                            'Magenta Angle': 400, 'Magenta Ink': (255, 255, 72, 176),
                            'Yellow Ink': (255, 255, 255, 255), 'Misregistration': 50,
                            'Shape': 4, 'Cell Size': 5},
        0, (1, 1), None, floats([NAN, ONE, ZERO, HALF, INF, 0x10, 0x7F, MONE, 0x40])),
    'b8_bw_black_ink_grain': (
        8, False, 70, 30, {'Black Ink': (255, 0, 120, 255), 'Grain': 60, 'Transparent BG': 1,
                           'Misregistration': 7},
        4, (1, 1), None, range(0, 256, 9)),
    'b16_cmyk_legacy_lines': (
        16, True, 101, 99, {'Color Scheme': 3, 'Shape': 3, 'Cell Size': 6, 'Rotation': 30},
        8, (1, 1), None, range(0, 256, 3)),
    'f32_number_tiny_scale': (
        32, False, 50, 50, {'Shape': 8, 'Dot Scale': 1000, 'Cell Size': 300, 'Rotation': -45},
        0, (1, UINT32_MAX), (1, 100000), floats([0x10, 0x30, 0x50, 0x70, ZERO, MIN])),
    'b8_out_of_range_popups': (
        8, True, 17, 23, {'Shape': 0, 'Color Scheme': 4, 'Blend Style': 0, 'Shape 1': -1,
                          'Shape 2': 12, 'Shape 3': INT32_MIN, 'Shape 4': 4, 'Invert': 256,
                          'Transparent BG': -1, 'Start Color': (0, 255, 0, 255),
                          'End Color': (255, 0, 255, 0)},
        20, (INT32_MIN, UINT32_MAX), None, range(0, 256, 3)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, args in SEEDS.items():
        depth, legacy, w, h, controls, padding, sx, sy, pattern = args
        data = Seed().encode(depth, legacy, w, h, controls, padding, sx, sy, bytes(pattern))
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
