#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder under Xvfb, fed by a private PulseAudio server playing a tone
# into its null sink, driven from the keyboard: Tab to Rec, Space, wait, Pause, resume, Esc.
# Checks that outfile.mp3 appears in the working directory and decodes to the tone for the time
# that was recorded, that the window's panel and meter moved while it recorded, and that the sound
# libraries are loaded by Rec, not at start.
# Usage: record_keyboard.sh BUILD_DIR [SCREENSHOT_OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
shot_out=${4:-}
cd "$work/run"

shot() { import -window "$wid" "$work/$1.png"; }
# More than a few pixels differ between two shots inside a rectangle given in dialog units of the
# 276 x 67 window: x y width height.
differs() {
  local w h geo n
  read -r w h < <(identify -format '%w %h' "$work/$1.png")
  geo=$(python3 -c "import sys; x,y,cw,ch,W,H=map(int,sys.argv[1:7]); \
print(f'{cw*W//276}x{ch*H//67}+{x*W//276}+{y*H//67}')" "$3" "$4" "$5" "$6" "$w" "$h")
  convert "$work/$1.png" -crop "$geo" +repage "$work/a.png"
  convert "$work/$2.png" -crop "$geo" +repage "$work/b.png"
  n=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
  echo "  $1 vs $2 in $geo: $n pixels differ"
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -gt 20 ]
}

e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; cat "$work/stderr"; exit 1; }
shot stopped
sound_libraries() { grep -c -E '/lib(pulse|asound)\.so' /proc/"$app"/maps || true; }
maps_before_rec=$(sound_libraries)

xdotool key Tab space                 # the file name box has the focus: Tab goes to Rec
t_rec=$(now)
sleep 3
shot recording
maps_recording=$(sound_libraries)
xdotool key Tab Tab space             # Rec -> Stop -> Pause
t_pause=$(now)
sleep 1.5
xdotool key space                     # resume
t_resume=$(now)
sleep 2
shot resumed
xdotool key Escape
t_end=$(now)

rc=0
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc after Esc"; cat "$work/stderr"; rc=1; }

[ -f outfile.mp3 ] || { echo "no outfile.mp3 in the working directory"; exit 1; }
expected=$(python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print(f'{(b-a)+(d-c):.3f}')" \
  "$t_rec" "$t_pause" "$t_resume" "$t_end")
python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1

[ "$maps_before_rec" -eq 0 ] || { echo "the window maps the sound libraries before Rec"; rc=1; }
[ "$maps_recording" -gt 0 ] || { echo "recording, yet no sound library is mapped"; rc=1; }

echo "screenshots:"
differs stopped resumed 259 4 13 59 || { echo "the meter did not move"; rc=1; }
differs stopped resumed 141 1 113 62 || { echo "the panel did not change"; rc=1; }
differs recording resumed 200 6 54 12 || { echo "the elapsed time did not advance"; rc=1; }
if [ -n "$shot_out" ]; then cp "$work/resumed.png" "$shot_out"; fi
exit $rc
