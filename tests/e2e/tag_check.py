#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a take's tag frame says, read by the decoders players use and checked against the file.

Usage: tag_check.py FILE
Prints one line of "key value" pairs:
  mp3val      clean, or the number of problems mp3val reports (an ID3 tag's absence is none)
  mp3val_other  the same without the Xing counts that differ from the file's (a take cut short
              whose tag counts what was made durable)
  mutagen     the bitrate mode mutagen reads (CBR, VBR, ABR, UNKNOWN)
  lame        yes when a LAME tag follows the Xing/Info fields and its CRC holds, else no
  toc         yes when the Xing/Info tag carries a seek table that rises through the file, its
              middle entry near the middle (as for a steady tone)
  counts      yes when its frame and byte counts are those of the file; short when they are
              those of a run of whole frames from the start, shorter than the file
  short_by    seconds of audio the file holds past what the tag counts (0 unless short)
  delay, padding   the encoder delay and end padding the LAME tag states (-1 without one)
  crc         yes when the frames carry a CRC
  mpg123      ok when mpg123 decodes the file without complaint
Exit code 0; 1 when the file holds no MPEG frame.
"""
import subprocess
import sys

BITRATES = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = [44100, 48000, 32000]


def frame_length(h):
    """Bytes of the layer III frame whose header is h, or None."""
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0 or ((h[1] >> 1) & 3) != 1:
        return None
    version = (h[1] >> 3) & 3
    index, rate_index = h[2] >> 4, (h[2] >> 2) & 3
    if version == 1 or index in (0, 15) or rate_index == 3:
        return None
    mpeg1 = version == 3
    rate = RATES[rate_index] >> (0 if mpeg1 else 1 if version == 2 else 2)
    kbps = BITRATES[1 if mpeg1 else 2][index]
    return (144000 if mpeg1 else 72000) * kbps // rate + ((h[2] >> 1) & 1)


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    offsets = []
    at = 0
    while at + 4 <= len(data):
        n = frame_length(data[at:at + 4])
        if n is None or at + n > len(data):
            break
        offsets.append(at)
        at += n
    if not offsets:
        print("no MPEG frame")
        return 1

    first = data[:frame_length(data[:4])]
    mono = (first[3] >> 6) == 3
    mpeg1 = ((first[1] >> 3) & 3) == 3
    tag_at = 4 + (17 if mono else 32) if mpeg1 else 4 + (9 if mono else 17)
    lame, toc, counts, delay, padding, short_by = "no", "no", "no", -1, -1, 0.0
    if first[tag_at:tag_at + 4] in (b"Xing", b"Info"):
        flags = int.from_bytes(first[tag_at + 4:tag_at + 8], "big")
        field = tag_at + 8
        frames = size = None
        if flags & 1:
            frames = int.from_bytes(first[field:field + 4], "big")
            field += 4
        if flags & 2:
            size = int.from_bytes(first[field:field + 4], "big")
            field += 4
        if flags & 4:
            table = first[field:field + 100]
            rising = all(a <= b for a, b in zip(table, table[1:]))
            spread = table[0] < 32 and 64 < table[50] < 192 and table[99] > 200
            toc = "yes" if rising and spread else "no"
            field += 100
        if flags & 8:
            field += 4
        counts = "yes" if frames == len(offsets) - 1 and size == len(data) else "no"
        if counts == "no" and frames is not None and frames + 1 < len(offsets) \
                and size == offsets[frames + 1]:
            counts = "short"
            version = (first[1] >> 3) & 3
            rate = RATES[(first[2] >> 2) & 3] >> (0 if version == 3 else 1 if version == 2 else 2)
            short_by = (len(offsets) - 1 - frames) * (1152 if version == 3 else 576) / rate
        ext = first[field:field + 36]
        if len(ext) == 36 and ext[:4].isalpha():
            delay = (ext[21] << 4) | (ext[22] >> 4)
            padding = ((ext[22] & 0x0F) << 8) | ext[23]
            if crc16(first[:field + 34]) == int.from_bytes(ext[34:36], "big"):
                lame = "yes"

    report = subprocess.run(["mp3val", path], capture_output=True, text=True).stdout
    problems = [line for line in report.splitlines()
                if line.startswith("WARNING") and "No supported tags" not in line]
    for line in problems:
        print(line, file=sys.stderr)
    mp3val = "clean" if not problems else str(len(problems))
    other = [line for line in problems if "specified in Xing header" not in line]
    mp3val_other = "clean" if not other else str(len(other))

    from mutagen.mp3 import MP3
    mode = str(MP3(path).info.bitrate_mode).split(".")[-1]

    decoded = subprocess.run(["mpg123", "-t", "-q", path], capture_output=True, text=True)
    mpg123 = "ok" if decoded.returncode == 0 and not decoded.stderr.strip() else "errors"

    print(f"mp3val {mp3val} mp3val_other {mp3val_other} mutagen {mode} lame {lame} toc {toc} "
          f"counts {counts} short_by {short_by:.3f} "
          f"delay {delay} padding {padding} crc {'no' if first[1] & 1 else 'yes'} mpg123 {mpg123}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
