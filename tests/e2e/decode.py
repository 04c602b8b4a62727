# SPDX-License-Identifier: GPL-3.0-or-later
"""The decoding the end-to-end checks share: an MP3 as a player hears it, through ffmpeg."""
import array
import subprocess

RATE = 44100


def decode_mono(path):
    """The file's audio as 16-bit mono samples at RATE; raises when ffmpeg cannot decode it."""
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
                          "-ar", str(RATE), "-"], check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(pcm[: len(pcm) // 2 * 2])
    return samples
