#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the meter's images: 132.bmp (lit) and 133.bmp (dark).

Both are 25 x 100, 24-bit, uncompressed, one colour per row. Between the
anchor rows below each channel steps evenly; the dark image is the lit one
dimmed to about 0.4 x lit + 33 per channel.

    python3 make_bitmaps.py [output directory]   (default: this script's directory)
"""
import os
import struct
import sys

WIDTH = 25
HEIGHT = 100

# row: (red, green, blue), row 0 at the top. Rows 32 to 45 share one colour.
LIT_ANCHORS = {
    0: (254, 7, 0),
    12: (254, 238, 0),
    13: (251, 254, 0),
    31: (57, 205, 49),
    32: (50, 203, 50),
    45: (50, 203, 50),
    67: (1, 154, 50),
    68: (0, 151, 50),
    99: (0, 102, 51),
}

DARK_ANCHORS = {
    0: (135, 35, 33),
    12: (135, 129, 33),
    13: (134, 135, 33),
    31: (56, 115, 52),
    32: (53, 114, 53),
    45: (53, 114, 53),
    67: (33, 95, 53),
    68: (33, 93, 53),
    99: (33, 74, 53),
}


def gradient(anchors):
    """One (r, g, b) per row, linear between consecutive anchors, rounded half up."""
    keys = sorted(anchors)
    assert keys[0] == 0 and keys[-1] == HEIGHT - 1
    rows = []
    for y in range(HEIGHT):
        if y in anchors:
            rows.append(anchors[y])
            continue
        lo = max(k for k in keys if k < y)
        hi = min(k for k in keys if k > y)
        t = (y - lo) / (hi - lo)
        rows.append(tuple(int(a + (b - a) * t + 0.5)
                          for a, b in zip(anchors[lo], anchors[hi])))
    return rows


def check_dimmed(lit, dark):
    for y, (l, d) in enumerate(zip(lit, dark)):
        for c in range(3):
            want = 0.4 * l[c] + 33
            if abs(d[c] - want) > 1.0:
                raise SystemExit(f"row {y} channel {c}: dark {d[c]} is not within 1 of "
                                 f"0.4 x {l[c]} + 33 = {want:.1f}")


def bmp_bytes(rows):
    """A bottom-up BITMAPINFOHEADER file; each row padded to four bytes."""
    stride = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for r, g, b in reversed(rows):
        line = bytes((b, g, r)) * WIDTH
        pixels += line + bytes(stride - len(line))
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels),
                              2835, 2835, 0, 0)
    return file_header + info_header + bytes(pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    lit = gradient(LIT_ANCHORS)
    dark = gradient(DARK_ANCHORS)
    check_dimmed(lit, dark)
    for name, rows in (("132.bmp", lit), ("133.bmp", dark)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp_bytes(rows))


if __name__ == "__main__":
    main()
