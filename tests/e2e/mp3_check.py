#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks an MP3 the way a listener would: it decodes, lasts about as long as expected, and holds
the tone at the expected pitch and at an audible level.

Usage: mp3_check.py FILE EXPECTED_SECONDS TOLERANCE_SECONDS TONE_HZ
Decodes with ffmpeg to 44.1 kHz mono; prints what it measured; exit code 1 on any mismatch. A
tone that does not hold is put beside the server's own recording of that time (witness.py), taken
to end when the file was last written.
"""
import math
import os
import sys

from decode import RATE, decode_mono
from witness import verdict


def main():
    path, expected, tolerance, tone = sys.argv[1], *map(float, sys.argv[2:5])
    rate = RATE
    samples = decode_mono(path)
    seconds = len(samples) / rate

    # Pitch and level over the middle, away from the encoder's edges.
    mid = samples[len(samples) // 4: len(samples) * 3 // 4]
    crossings = sum(1 for a, b in zip(mid, mid[1:]) if (a < 0) != (b < 0))
    hz = crossings / 2 / (len(mid) / rate) if mid else 0.0
    rms = math.sqrt(sum(s * s for s in mid) / len(mid)) if mid else 0.0
    dbfs = 20 * math.log10(rms / 32768) if rms > 0 else -math.inf

    print(f"duration {seconds:.3f} s (expected {expected:.3f} +- {tolerance:.3f}), "
          f"tone {hz:.1f} Hz (expected {tone:.1f}), level {dbfs:.1f} dBFS")
    ok = abs(seconds - expected) <= tolerance and abs(hz - tone) <= tone * 0.02 and dbfs > -40
    if not ok and (abs(hz - tone) > tone * 0.02 or dbfs <= -40):
        end = os.path.getmtime(path)
        told = verdict(end - seconds, end, tone)
        if told:
            print(told)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
