#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Walks an MP3 file frame by frame from its first byte (MPEG 1/2/2.5 layer III, no ID3 tag).

Usage: frame_walk.py FILE
Prints "frames N bytes B whole W": the frames walked, the file's size, and the bytes those whole
frames cover; exits 1 when a byte of the file lies outside a whole frame.
"""
import sys

BITRATES = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frame_length(h):
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0 or (h[1] >> 1) & 3 != 1:
        return 0
    version = (h[1] >> 3) & 3
    bitrate_index, rate_index = h[2] >> 4, (h[2] >> 2) & 3
    if version == 1 or bitrate_index in (0, 15) or rate_index == 3:
        return 0
    bitrate = BITRATES[1 if version == 3 else 2][bitrate_index] * 1000
    rate = RATES[version][rate_index]
    padding = (h[2] >> 1) & 1
    return (144 if version == 3 else 72) * bitrate // rate + padding


def main():
    data = open(sys.argv[1], "rb").read()
    at = frames = 0
    while at + 4 <= len(data):
        n = frame_length(data[at:at + 4])
        if n == 0 or at + n > len(data):
            break
        at += n
        frames += 1
    print(f"frames {frames} bytes {len(data)} whole {at}")
    return 0 if at == len(data) else 1


if __name__ == "__main__":
    sys.exit(main())
