#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a take holds, as a player sees it: the decoded length, the length ffprobe states, the tag
the first frame carries, and where the tone breaks off (a splice or a silence inside the take).

Usage: take_check.py FILE TONE_HZ
Prints one line of "key value" pairs: decoded, probed (seconds), tag (Xing, Info or none), gaps
(places where the tone's half-periods stop matching it), longest_gap (seconds). A take with gaps
is put beside the server's own recording of that time (witness.py), taken to end when the file
was last written, and what that tells goes to stderr.
"""
import os
import subprocess
import sys

from decode import RATE, decode_mono
from witness import verdict


def main():
    path, tone = sys.argv[1], float(sys.argv[2])
    rate = RATE
    samples = decode_mono(path)
    decoded = len(samples) / rate
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                             "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    try:
        probed = float(probed.strip())
    except ValueError:
        probed = -1.0
    with open(path, "rb") as f:
        head = f.read(4096)
    tag = "Xing" if b"Xing" in head[:200] else "Info" if b"Info" in head[:200] else "none"

    # Away from the encoder's edges, every half-period of the tone lasts rate / tone / 2 samples;
    # a run of lost audio splices the sine at another phase or leaves a silence.
    half = rate / tone / 2
    edge = rate // 2
    body = samples[edge: len(samples) - edge]
    crossings = [i for i in range(1, len(body)) if (body[i - 1] < 0) != (body[i] < 0)]
    gaps = 0
    longest = 0.0
    for a, b in zip(crossings, crossings[1:]):
        if abs((b - a) - half) > 4:
            gaps += 1
            longest = max(longest, (b - a) / rate)
    if len(body) > rate and not crossings:
        gaps, longest = 1, len(body) / rate
    print(f"decoded {decoded:.3f} probed {probed:.3f} tag {tag} gaps {gaps} "
          f"longest_gap {longest:.4f}")
    if gaps:
        end = os.path.getmtime(path)
        told = verdict(end - decoded, end, tone, edge / rate, gaps)
        if told:
            print(told, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
