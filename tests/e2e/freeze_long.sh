#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder frozen (SIGSTOP) for longer than it keeps audio, under
# PulseAudio and PipeWire, recording a timecode (a sweep played into the null sink). After 10, 15
# and 20 s frozen the take splices once, never goes back in the timecode, and tells one dropout as
# long as the step there; what it decodes to and what it tells make up the time recorded. A freeze
# of 3 s followed at once by Esc: every second recorded is in the take or told.
# Usage: freeze_long.sh BUILD_DIR [SERVER CASE...]   (CASE: a freeze's seconds, 0, or esc)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
f0=300
slope=200   # Hz per second: the sweep reaches 12300 Hz after a minute

if [ "${1:-}" = --inner ]; then
  e2e_begin_inner "$2"
  case_=$3
  cd "$work/run"
  sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 -L - synth 60 sine "$f0:$((f0 + 60 * slope))" vol 0.5 |
    pacat --playback --device=tapvox_null --format=s16le --rate=44100 --channels=2 \
      --latency-msec=50 --client-name=timecode --stream-name=timecode &
  e2e_pids+=($!)
  sink_input_plays() { [ -n "$(pactl list short sink-inputs)" ]; }
  e2e_wait_until 5 sink_input_plays || true
  # As with-pulse.sh does for its tone: once the monitor has delivered, recordings start at once.
  timeout 10 parec --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw 2>/dev/null |
    head -c 4096 >/dev/null || true
  e2e_start "$prefix/bin/tapvox"
  e2e_window Tapvox >/dev/null || { echo "the window did not show"; exit 1; }
  xdotool key Tab space
  t_rec=$(now)
  sleep 3
  if [ "$case_" = esc ]; then
    kill -STOP "$app"; sleep 3; kill -CONT "$app"
    xdotool key Escape
  else
    kill -STOP "$app"; sleep "$case_"; kill -CONT "$app"
    sleep 3
    xdotool key Escape
  fi
  t_end=$(now)
  # A take that lost audio says so in a box when the window closes (and on stderr).
  e2e_wait_exit "$app" 5
  if [ "$app_rc" = 255 ] && e2e_window tapvox >/dev/null; then
    xdotool key Return
    e2e_wait_exit "$app" 15
  fi
  rc=0
  [ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
  told=$(sed -n 's/^tapvox: dropout at .* into the take: \([0-9.]*\) s lost$/\1/p' "$work/stderr")
  count=$(echo -n "$told" | grep -c . || true)
  told_s=$(echo "$told" | awk '{ s += $1 } END { printf "%.1f", s }')
  line=$(python3 "$here/timecode.py" outfile.mp3 "$f0" "$slope") || { echo "the take does not decode"; exit 1; }
  echo "$case_ s ($WITH_PULSE_SERVER): $line; $count dropouts told, $told_s s"
  read -r decoded splices steps backward stray < <(echo "$line" | awk '{ print $2, $8, $10, $12, $14 }')
  # Every second from Rec to Esc is in the take or told.
  recorded=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$t_rec" "$t_end")
  [ "$backward" = 0 ] || { echo "the take replays audio"; rc=1; }
  python3 - "$decoded" "$told_s" "$recorded" <<'PY' || { echo "decoded $decoded s and told $told_s s for $recorded s recorded"; rc=1; }
import sys
decoded, told, recorded = map(float, sys.argv[1:])
sys.exit(0 if -0.3 <= recorded - (decoded + told) <= 0.6 else 1)
PY
  if [ "$case_" != esc ] && [ "$case_" != 0 ]; then
    [ "$splices" = 1 ] && [ "$stray" -le 3 ] ||
      { echo "the take splices $splices times, with $stray stray stretches of 10 ms"; rc=1; }
    [ "$count" = 1 ] || { echo "$count dropouts told for one freeze:"; grep ': dropout at ' "$work/stderr"; rc=1; }
    python3 -c "import sys; s=float(sys.argv[1].strip('[]') or 0); sys.exit(0 if abs(s - float(sys.argv[2])) <= 0.15 else 1)" \
      "$steps" "$told_s" || { echo "the timecode steps $steps s where $told_s s are told"; rc=1; }
  fi
  exit $rc
fi

build=$1
shift
# Both servers, or the one TAPVOX_TEST_SERVER names.
servers=(pulseaudio pipewire)
case "${TAPVOX_TEST_SERVER:-auto}" in pulseaudio | pipewire) servers=("$TAPVOX_TEST_SERVER") ;; esac
cases=(10 15 20 esc)
if [ $# -gt 0 ]; then servers=("$1"); shift; fi
if [ $# -gt 0 ]; then cases=("$@"); fi
e2e_install "$build"
trap 'rm -rf "$work"' EXIT
rc=0
for server in "${servers[@]}"; do
  for c in "${cases[@]}"; do
    echo "== $server, freeze $c"
    # Each run starts its own X server, which tells its display through this file.
    rm -f "$work/display"
    bash "$e2e_root/scripts/with-pulse.sh" --server "$server" --no-tone -- \
      bash "$0" --inner "$work" "$c" || rc=1
    rm -f "$work/run/outfile.mp3"
  done
done
exit $rc
