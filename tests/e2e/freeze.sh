#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder frozen for a second (SIGSTOP, as a loaded machine or a
# debugger stops it) in the middle of a take loses nothing: the sound server keeps what it captured
# meanwhile and the recorder takes it in when it runs again, so no dropout is reported and the
# take holds the tone unbroken for the time recorded.
# Usage: freeze.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
cd "$work/run"
e2e_start "$prefix/bin/tapvox"
e2e_window Tapvox >/dev/null || { echo "the window did not show"; exit 1; }
xdotool key Tab space
t_rec=$(now)
sleep 2
kill -STOP "$app"
sleep 1
kill -CONT "$app"
sleep 2
xdotool key Escape
t_end=$(now)
e2e_wait_exit "$app" 10

rc=0
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
if grep -q ': dropout at ' "$work/stderr"; then
  echo "the freeze was reported as lost audio:"; grep ': dropout at ' "$work/stderr"; rc=1
fi
line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") || { echo "the take does not decode"; exit 1; }
echo "take: $line"
gaps=$(echo "$line" | awk '{ print $8 }')
[ "$gaps" = 0 ] || { echo "the tone breaks off in the take"; rc=1; }
recorded=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$t_rec" "$t_end")
decoded=$(echo "$line" | awk '{ print $2 }')
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= 0.6 else 1)" \
  "$decoded" "$recorded" || { echo "the take decodes to $decoded s for $recorded s recorded"; rc=1; }
exit $rc
