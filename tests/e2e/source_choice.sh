#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: two null sinks of a private sound server play different tones. --list-sources lists
# both monitors, marked as monitors, and the default marked; --source records each monitor, and
# each take decodes to its own sink's tone; an unknown source ends with exit code 2 before any
# window or file.
# Usage: source_choice.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440
second_hz=1250

e2e_recording "$0" "$@"
cd "$work/run"
# The second tone's player, ended as with-pulse.sh ends its own: sox waits in a write to the pipe
# and would outlive a gentler signal.
players=()
trap 'kill -9 "${players[@]}" 2>/dev/null; e2e_cleanup' EXIT

pactl load-module module-null-sink sink_name=tapvox_second rate="$WITH_PULSE_RATE" channels=2 \
  format=s16le >/dev/null
second_source_listed() { pactl list short sources | grep -q tapvox_second.monitor; }
e2e_wait_until 5 second_source_listed || true
mkfifo "$work/second"
sox -q -n -t raw -r "$WITH_PULSE_RATE" -e signed -b 16 -c 2 -L "$work/second" \
  synth 86400 sine "$second_hz" vol 0.5 &
players+=($!)
# Queued as with-pulse.sh queues the first tone: long under PipeWire, where a busy machine would
# starve the player.
latency=50
[ "$WITH_PULSE_SERVER" = pipewire ] && latency=500
pacat --playback --device=tapvox_second --format=s16le --rate="$WITH_PULSE_RATE" --channels=2 \
  --latency-msec="$latency" --client-name=second --stream-name=second <"$work/second" &
players+=($!)
timeout 10 parec --device=tapvox_second.monitor --latency-msec=20 --format=s16le \
  --rate="$WITH_PULSE_RATE" --channels=2 --raw 2>/dev/null | head -c 4096 >/dev/null || true

rc=0
"$prefix/bin/tapvox" --list-sources >"$work/list" 2>"$work/list.err" || {
  echo "--list-sources failed:"; cat "$work/list.err"; rc=1
}
cat "$work/list"
# name, then the marks at the end of its line
for want in "tapvox_null.monitor|(default, monitor)" "tapvox_second.monitor|(monitor)"; do
  IFS='|' read -r name marks <<<"$want"
  if ! awk -v n="$name" -v m="$marks" '$1 == n && substr($0, length($0) - length(m) + 1) == m \
      { found = 1 } END { exit !found }' "$work/list"; then
    echo "--list-sources: no line for $name ending in $marks"; rc=1
  fi
done

# Records three seconds from source $1 into $2 and checks that it holds tone $3.
record_from() {
  e2e_start "$prefix/bin/tapvox" --source "$1" "$2"
  e2e_window Tapvox >/dev/null || { echo "$1: the window did not show"; rc=1; return; }
  xdotool key Tab space
  local t_rec t_end
  t_rec=$(now)
  sleep 3
  xdotool key Escape
  t_end=$(now)
  e2e_wait_exit "$app" 10
  [ "$app_rc" -eq 0 ] || { echo "$1: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; return; }
  echo -n "$1: "
  python3 "$here/mp3_check.py" "$2" "$(python3 -c "import sys; print(float(sys.argv[2]) - \
float(sys.argv[1]))" "$t_rec" "$t_end")" 0.6 "$3" || rc=1
}
record_from tapvox_second.monitor second.mp3 "$second_hz"
record_from tapvox_null.monitor first.mp3 "$tone_hz"

mkdir "$work/run/unknown"
cd "$work/run/unknown"
printf 'the take before' >take.mp3
set +e
"$prefix/bin/tapvox" --source no_such_source take.mp3 >"$work/out" 2>"$work/err"
code=$?
set -e
[ "$code" -eq 2 ] || { echo "unknown source: exit code $code, not 2"; rc=1; }
grep -qF "no capture source named 'no_such_source'" "$work/err" ||
  { echo "unknown source: stderr says:"; cat "$work/err"; rc=1; }
[ "$(ls -A)" = take.mp3 ] && [ "$(cat take.mp3)" = "the take before" ] ||
  { echo "unknown source: the disk changed: $(ls -l)"; rc=1; }
[ "$rc" -ne 0 ] || echo "unknown source: exit code 2, nothing touched"
exit $rc
