#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder under Xvfb, fed by a private PulseAudio server playing a tone,
# driven from the keyboard only: Options..., Stereo mode "Mono", OK, Rec, a few seconds, Esc.
# Checks that outfile.mp3 holds one channel and decodes to the tone for the time that
# was recorded.
# Usage: options_mono.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
cd "$work/run"

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" || true; }

e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; cat "$work/stderr"; exit 1; }

# The file name box has the focus: Rec, Stop, Pause, then Options...
xdotool key Tab Tab Tab Tab space
opts=$(timeout 10 xdotool search --sync --onlyvisible --name '^Options$' | head -1) ||
  { echo "Options... opened no dialog"; exit 1; }
focus "$opts"
sleep 0.3
# OK has the focus: Cancel, Bitrate, Sample rate, Resample rate (Max bitrate is disabled), then
# Stereo mode, from "Joint stereo" down past "Dual channel" to "Mono"; Enter is OK.
xdotool key Tab Tab Tab Tab Tab Down Down Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 || break
  sleep 0.05
done
if xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1; then
  echo "Enter left the options dialog open"; exit 1
fi
focus "$wid"
sleep 0.3

# Options... has the focus again: round to the file name box, then Rec.
xdotool key Tab Tab space
t_rec=$(now)
sleep 3
xdotool key Escape
t_end=$(now)

rc=0
e2e_wait_exit "$app" 10
case $app_rc in
  0) ;;
  255) echo "tapvox did not end after Esc"; rc=1 ;;
  *) echo "tapvox exited with $app_rc"; cat "$work/stderr"; rc=1 ;;
esac

[ -f outfile.mp3 ] || { echo "no outfile.mp3 in the working directory"; exit 1; }
channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 outfile.mp3)
echo "channels: $channels"
[ "$channels" = 1 ] || { echo "the recording is not mono"; rc=1; }
expected=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$t_rec" "$t_end")
python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1
exit $rc
