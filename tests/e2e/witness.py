# SPDX-License-Identifier: GPL-3.0-or-later
"""The server's own recording of the default source, made with parec beside the recorder for the
whole of a test (lib.sh starts it), as a witness of what the server delivered: where a take's tone
is bent, it tells whether the server bent it too or only the recorder's take.

lib.sh exports E2E_WITNESS_RAW (the raw recording: s16le stereo), E2E_WITNESS_T0 (when parec
started, seconds since the epoch) and E2E_WITNESS_RATE.
"""
import array
import math
import os


def tone_of(samples, rate, tone):
    """Pitch (Hz), level (dBFS) and the number of breaks (half-periods that do not match the
    tone) of mono samples."""
    crossings = [i for i in range(1, len(samples)) if (samples[i - 1] < 0) != (samples[i] < 0)]
    hz = (len(crossings) / 2) / (len(samples) / rate) if samples else 0.0
    rms = math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0
    dbfs = 20 * math.log10(rms / 32768) if rms > 0 else -math.inf
    half = rate / tone / 2 if tone > 0 else 0
    breaks = sum(1 for a, b in zip(crossings, crossings[1:]) if abs((b - a) - half) > 4)
    return hz, dbfs, breaks


def verdict(start, end, tone, edge=None, take_breaks=None):
    """A line on what parec heard between start and end (seconds since the epoch), less edge
    seconds at either end (a quarter of the time unless given), beside the take's own breaks
    when given, or None without a witness."""
    path = os.environ.get("E2E_WITNESS_RAW")
    if not path or not os.path.exists(path):
        return None
    t0 = float(os.environ["E2E_WITNESS_T0"])
    rate = int(os.environ["E2E_WITNESS_RATE"])
    # The part of the take's time its own check measures.
    edge = (end - start) / 4 if edge is None else edge
    first, last = int((start + edge - t0) * rate), int((end - edge - t0) * rate)
    with open(path, "rb") as f:
        f.seek(max(first, 0) * 4)
        raw = f.read(max(last - max(first, 0), 0) * 4)
    frames = array.array("h")
    frames.frombytes(raw[: len(raw) // 4 * 4])
    mono = [(frames[i] + frames[i + 1]) // 2 for i in range(0, len(frames) - 1, 2)]
    if len(mono) < rate // 4:
        return "parec beside it recorded too little of that time to tell whose recording bent the tone"
    hz, dbfs, breaks = tone_of(mono, rate, tone)
    # A bent tone is off by a few per cent: far off, the take came from another source.
    if not tone * 0.5 < hz < tone * 1.5:
        return (f"parec beside it heard {hz:.1f} Hz on the default source: the take came from "
                "another source, so it cannot tell whose recording bent the tone")
    heard = (f"parec beside it heard {hz:.1f} Hz at {dbfs:.1f} dBFS with {breaks} breaks over "
             f"{len(mono) / rate:.2f} s")
    if abs(hz - tone) <= tone * 0.02 and dbfs > -40 and breaks == 0:
        return heard + ": the server delivered the tone whole; the recorder's take bent it"
    if take_breaks is not None and take_breaks > 2 * breaks:
        return (heard + f", the take {take_breaks}: the server (or the tone's player) bent the "
                "tone, and the recorder's take lost more of it")
    return heard + ": the server (or the tone's player) bent the tone, not the recorder"
