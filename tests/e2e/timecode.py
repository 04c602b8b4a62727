#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a take's audio came from, read from a timecode: a linear sweep played into the sink
(sox synth SECONDS sine F0:F1), whose frequency says the second it was played at.

Usage: timecode.py FILE F0 HZ_PER_SECOND
Measures the frequency over every 10 ms of the decoded take (from its zero crossings, interpolated)
and so the sweep time each stretch holds; the offset (sweep time less place in the take) is the
same along audio that runs on, and steps where the take splices. Prints one line:
  decoded SECONDS first SECONDS runs N splices N steps [s,...] backward N stray N
first: the sweep's time at the take's start; runs: stretches of at least 50 ms whose offset holds; steps: how far the sweep jumps at each
splice (what is missing there); backward: splices where it goes back (audio replayed); stray:
measured windows outside every run (a window across a splice, or fragments too short to run on).
"""
import sys

from decode import RATE, decode_mono

WINDOW = RATE // 100
HOLD = 0.02         # an offset that moves less than this from window to window runs on
MIN_RUN = 5         # windows


def frequency(samples, start):
    """The mean frequency of the window at start, from its first and last zero crossing."""
    first = last = None
    count = 0
    for i in range(start + 1, start + WINDOW):
        a, b = samples[i - 1], samples[i]
        if (a < 0) != (b < 0) and a != b:
            at = i - 1 + a / (a - b)
            if first is None:
                first = at
            last = at
            count += 1
    if count < 3:
        return None
    return (count - 1) / 2 / ((last - first) / RATE)


def main():
    path, f0, slope = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    samples = decode_mono(path)
    decoded = len(samples) / RATE
    edge = RATE // 2
    offsets = []
    for start in range(edge, len(samples) - edge - WINDOW, WINDOW):
        f = frequency(samples, start)
        offsets.append(None if f is None else (f - f0) / slope - start / RATE)
    runs = []   # [first window, last window, offset]
    for i, d in enumerate(offsets):
        if d is None:
            continue
        if runs and i - runs[-1][1] <= 2 and abs(d - runs[-1][2]) < HOLD:
            runs[-1][1] = i
            runs[-1][2] = d
        else:
            runs.append([i, i, d])
    runs = [r for r in runs if r[1] - r[0] + 1 >= MIN_RUN]
    placed = sum(r[1] - r[0] + 1 for r in runs)
    stray = sum(1 for d in offsets[runs[0][0]:runs[-1][1] + 1] if d is not None) - placed if runs else 0
    steps = [b[2] - a[2] for a, b in zip(runs, runs[1:])]
    first = runs[0][2] if runs else 0.0
    backward = sum(1 for s in steps if s < -HOLD)
    print(f"decoded {decoded:.3f} first {first:.3f} runs {len(runs)} splices {len(steps)} steps "
          f"[{','.join(f'{s:.3f}' for s in steps)}] backward {backward} stray {stray}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
