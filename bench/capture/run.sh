#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU time of recording the same private sound server for the same time, three ways:
#   tapvox       the encoder object over the libpulse capture layer (tapvox_capture_bench)
#   arecord|lame ALSA's default PCM (the pulse plugin) piped into the lame command line encoder
#   ffmpeg       ffmpeg's pulse input into libmp3lame
# all at 44.1 kHz, stereo, 16-bit, 128 kbps joint stereo CBR without bit reservoir, quality 3 and
# no ReplayGain analysis (the encoder object's defaults). Each round runs the three one after the
# other; prints every round's CPU times, then the medians and their ratios. The target is tapvox
# <= 0.8 x arecord|lame. Builds nothing.
#
#   bench/capture/run.sh BUILD_DIR [seconds=20] [rounds=3]
#
# Starts its own server through scripts/with-pulse.sh unless PULSE_SERVER is set already.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [seconds]}" && pwd)
seconds=${2:-20}
rounds=${3:-3}

if [ -z "${PULSE_SERVER:-}" ]; then
  exec bash "$here/../../scripts/with-pulse.sh" --freq 440 --amp 0.5 -- \
    bash "$0" "$build" "$seconds" "$rounds"
fi

bench="$build/bin/tapvox_capture_bench"
for tool in "$bench" arecord lame ffmpeg; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/tapvox-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT

# CPU seconds (user + system) of a command and every process it waited for.
cpu_of() {
  local TIMEFORMAT='%3U %3S' status=0
  { time "$@" >"$out/log" 2>&1 || status=$?; } 2>"$out/time"
  if [ "$status" -ne 0 ]; then
    echo "run.sh: failed: $*" >&2
    cat "$out/log" >&2
    exit 1
  fi
  awk '{ printf "%.3f", $1 + $2 }' "$out/time"
}

size_of() { stat -c %s "$1"; }

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf 'Recording %s s from the private server (44.1 kHz stereo, 128 kbps), %s rounds\n' \
  "$seconds" "$rounds"
t_all=() p_all=() f_all=()
for round in $(seq "$rounds"); do
  t=$(cpu_of "$bench" "$out/tapvox.mp3" "$seconds")
  tapvox_line=$(cat "$out/log")
  p=$(cpu_of bash -c "arecord -q -D default -f S16_LE -r 44100 -c 2 -d $seconds -t raw |
    lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 --nores \
      --noreplaygain -q 3 - \
      '$out/arecord.mp3'")
  f=$(cpu_of ffmpeg -nostdin -loglevel error -f pulse -sample_rate 44100 -channels 2 \
    -i default -t "$seconds" -c:a libmp3lame -b:a 128k -joint_stereo 1 -compression_level 3 \
    -reservoir 0 \
    -y "$out/ffmpeg.mp3")
  t_all+=("$t") p_all+=("$p") f_all+=("$f")
  printf '  round %s: tapvox %s s, arecord|lame %s s, ffmpeg %s s CPU; MP3 bytes %s, %s, %s\n' \
    "$round" "$t" "$p" "$f" "$(size_of "$out/tapvox.mp3")" "$(size_of "$out/arecord.mp3")" \
    "$(size_of "$out/ffmpeg.mp3")"
  printf '           tapvox: %s\n' "$tapvox_line"
done

tapvox=$(echo "${t_all[@]}" | median)
pair=$(echo "${p_all[@]}" | median)
ffmpeg=$(echo "${f_all[@]}" | median)
printf 'Median CPU: tapvox %s s, arecord|lame %s s, ffmpeg %s s\n' "$tapvox" "$pair" "$ffmpeg"
awk -v t="$tapvox" -v p="$pair" -v f="$ffmpeg" 'BEGIN {
  printf "  tapvox / arecord|lame = %.2f (target <= 0.80)\n", t / p
  printf "  tapvox / ffmpeg       = %.2f\n", t / f
  # The line scripts/bench.sh collects: name, value, target.
  printf "FIGURE capture.cpu_ratio_vs_arecord_lame %.2f <=0.8\n", t / p
}'
