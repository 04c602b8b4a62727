#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the sound server suspends the sink for 2 s while the installed recorder records
# from its monitor. While it lasts the caption says that no audio comes from the source, within
# 2 s of the suspension; it then counts one dropout of about 2 s, and never more; after Stop
# the end-of-take box shows once and tells the count, the total and where the longest was (its
# words read from the echo on stderr), stderr holds one line for it at the place the sink was
# suspended, and the take is the time recorded less what was lost.
# A server whose suspend-sink leaves the sink running cannot show this: the test says so and
# exits 77 (skipped).
# Usage: sink_suspend.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
rc=0
sink=tapvox_null

seconds_between() { python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$@"; }
near() { python3 -c "import sys; a,b,t=map(float,sys.argv[1:]); sys.exit(0 if abs(a-b) <= t else 1)" "$@"; }
within() { python3 -c "import sys; v,lo,hi=map(float,sys.argv[1:]); sys.exit(0 if lo <= v <= hi else 1)" "$@"; }
sink_state() { pactl list short sinks | awk -v s="$sink" '$2 == s { print $NF }'; }
# "00:01:02.5" as seconds.
position_seconds() { echo "$1" | awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 }'; }
# Every caption the window shows, one line per change, into $work/captions until $work/stop.
watch_captions() {
  local last="" name
  while [ ! -e "$work/stop" ]; do
    name=$(xdotool getwindowname "$1" 2>/dev/null) || break
    [ "$name" = "$last" ] || { echo "$name" >>"$work/captions"; echo "$(now) $name" >>"$work/caption-times"; last=$name; }
    sleep 0.05
  done
}

mkdir "$work/run/take"
cd "$work/run/take"
e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; exit 1; }
watch_captions "$wid" &
e2e_pids+=($!)
xdotool key Tab space
t_rec=$(now)
sleep 3
t_suspend=$(now)
pactl suspend-sink "$sink" 1
suspended=0
for _ in $(seq 10); do
  [ "$(sink_state)" = SUSPENDED ] && { suspended=1; break; }
  sleep 0.05
done
if [ "$suspended" -eq 0 ]; then
  pactl suspend-sink "$sink" 0
  touch "$work/stop"
  xdotool key Escape
  e2e_wait_exit "$app" 10
  echo "SKIP: the $WITH_PULSE_SERVER server leaves $sink $(sink_state) after suspend-sink," \
       "so no suspension can be recorded"
  exit 77
fi
sleep_until() { python3 -c "import sys, time; time.sleep(max(0.0, float(sys.argv[1]) - time.time()))" "$1"; }
sleep_until "$(python3 -c "import sys; print(float(sys.argv[1]) + 2)" "$t_suspend")"
pactl suspend-sink "$sink" 0
t_resume=$(now)
echo "suspended for $(seconds_between "$t_suspend" "$t_resume") s, $(seconds_between "$t_rec" "$t_suspend") s into the take"

# The silence is settled once the source has delivered again for a while.
caption_re='^Tapvox — recording — 1 dropout, ([0-9]+\.[0-9]) s lost$'
caption=""
for _ in $(seq 80); do
  caption=$(xdotool getwindowname "$wid")
  [[ $caption =~ $caption_re ]] && break
  sleep 0.05
done
# Long enough for a second count of the same silence to show.
sleep 2
caption=$(xdotool getwindowname "$wid")
echo "caption: $caption"
if [[ $caption =~ $caption_re ]]; then
  lost=${BASH_REMATCH[1]}
  within "$lost" 1.7 2.4 || { echo "the caption counts $lost s lost, not about 2 s"; rc=1; }
else
  echo "the caption does not show one dropout"; rc=1
  lost=0
fi

xdotool key Tab space
t_stop=$(now)
touch "$work/stop"
# X offers no way to read the box's words; the recorder echoes every box to stderr.
if e2e_window tapvox >/dev/null; then
  xdotool key Return
  sleep 0.5
  for w in $(xdotool search --onlyvisible --name '^tapvox$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w")" != tapvox ] || { echo "a second box followed the first"; rc=1; }
  done
else
  echo "Stop told nothing of the dropout"; rc=1
fi
wait "${e2e_pids[-1]}" 2>/dev/null || true
counts=$(grep -v "no audio from the source" "$work/captions" | grep -vxE "Tapvox( — (recording|paused))?" | sort -u)
[ "$counts" = "$caption" ] || { echo "the caption showed other counts:"; cat "$work/captions"; rc=1; }
stall_at=$(awk '/no audio from the source/ { print $1; exit }' "$work/caption-times")
if [ -n "$stall_at" ]; then
  echo "the caption said no audio came $(seconds_between "$t_suspend" "$stall_at") s into the suspension"
  within "$(seconds_between "$t_suspend" "$stall_at")" 0 2 ||
    { echo "the suspension showed later than 2 s"; rc=1; }
else
  echo "the caption never said that no audio came"; rc=1
fi
[ "$(xdotool getwindowname "$wid")" = Tapvox ] ||
  { echo "the caption is not plain again after the take"; rc=1; }

# Closing the window tells nothing more: a second box would keep the process from ending.
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key Escape
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; rc=1; }

lines=$(grep -c ': dropout at ' "$work/stderr" || true)
if [ "$lines" -ne 1 ]; then
  echo "stderr holds $lines dropout lines, not 1:"; cat "$work/stderr"; rc=1
else
  line=$(grep ': dropout at ' "$work/stderr")
  echo "stderr: $line"
  line_re='dropout at ([0-9:.]+) into the take: ([0-9]+\.[0-9]) s lost$'
  if [[ $line =~ $line_re ]]; then
    [ "${BASH_REMATCH[2]}" = "$lost" ] || { echo "stderr's length is not the caption's"; rc=1; }
    at=${BASH_REMATCH[1]}
    # Every end-of-take message, its lines joined.
    told=$(python3 -c 'import re, sys
print("\n".join(re.findall(r"lost audio: (.*?) into the take\.", " ".join(open(sys.argv[1]).read().split()))))' "$work/stderr")
    echo "box: $told"
    [ "$told" = "1 dropout, $lost s in all. The longest ($lost s) was at $at" ] ||
      { echo "the take's end was not told once as 1 dropout, $lost s in all, the longest at $at"; rc=1; }
    within "$(position_seconds "$at")" \
      "$(python3 -c "import sys; print(float(sys.argv[1]) - 0.6)" "$(seconds_between "$t_rec" "$t_suspend")")" \
      "$(python3 -c "import sys; print(float(sys.argv[1]) + 0.3)" "$(seconds_between "$t_rec" "$t_suspend")")" ||
      { echo "the dropout is not placed where the sink was suspended"; rc=1; }
  else
    echo "the stderr line has no place or length"; rc=1
  fi
fi

# What was lost is not in the file: it holds the time recorded less the dropout.
line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") || { echo "the take does not decode"; exit 1; }
echo "take: $line"
decoded=$(echo "$line" | awk '{ print $2 }')
recorded=$(seconds_between "$t_rec" "$t_stop")
want=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$recorded" "$lost")
near "$decoded" "$want" 0.4 ||
  { echo "the take decodes to $decoded s for $recorded s recorded less $lost s lost"; rc=1; }
exit $rc
