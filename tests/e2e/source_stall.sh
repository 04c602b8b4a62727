#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the sound server stops (SIGSTOP) for 6 s in the middle of a take, so the source
# delivers nothing. The caption says so within 2 s ("no audio from the source for N s", counting
# up) while it lasts, and no longer once the server runs again; Stop then ends the take.
# Exits 77 under a server whose process the script cannot find (only PulseAudio writes a pid file).
# Usage: source_stall.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
rc=0
server=$(cat "${PULSE_RUNTIME_PATH:-/nonexistent}/pid" 2>/dev/null || true)
if [ -z "$server" ] || ! kill -0 "$server" 2>/dev/null; then
  echo "SKIP: no pid of the $WITH_PULSE_SERVER server to stop"
  exit 77
fi

cd "$work/run"
e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; exit 1; }
xdotool key Tab space
sleep 3
kill -STOP "$server"
t_stop=$(now)
shown=""
seen=""
for _ in $(seq 600); do
  text=$(e2e_caption)
  if [[ $text == *"no audio from the source for"* ]]; then
    [ -n "$shown" ] || shown=$(python3 -c "import sys, time; print(f'{time.time() - float(sys.argv[1]):.2f}')" "$t_stop")
    seen=$text
  fi
  python3 -c "import sys, time; sys.exit(0 if time.time() - float(sys.argv[1]) < 6 else 1)" "$t_stop" || break
  sleep 0.01
done
kill -CONT "$server"
if [ -n "$shown" ]; then
  echo "the caption showed the stall after $shown s; last: $seen"
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 2 else 1)" "$shown" ||
    { echo "the stall showed later than 2 s"; rc=1; }
  [[ $seen =~ for\ ([0-9]+)\ s ]] && [ "${BASH_REMATCH[1]}" -ge 4 ] ||
    { echo "the caption did not count the stall up while it lasted"; rc=1; }
else
  echo "the caption never showed the stall: '$(e2e_caption)'"; rc=1
fi
gone=0
for _ in $(seq 300); do
  [[ $(e2e_caption) == *"no audio"* ]] || { gone=1; break; }
  sleep 0.01
done
[ "$gone" -eq 1 ] || { echo "the caption still shows the stall after the server ran again"; rc=1; }
xdotool key Tab space   # Rec -> Stop
e2e_window tapvox >/dev/null 2>&1 && xdotool key Return
xdotool key Escape
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
exit $rc
