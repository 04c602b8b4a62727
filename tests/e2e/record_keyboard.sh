#!/usr/bin/env bash
# End to end: the installed recorder under Xvfb, fed by a private PulseAudio server playing a tone
# into its null sink, driven from the keyboard: Tab to Rec, Space, wait, Pause, resume, Esc.
# Checks that outfile.mp3 appears in the working directory and decodes to the tone for the time
# that was recorded, and that the window's panel and meter moved while it recorded.
# Usage: record_keyboard.sh BUILD_DIR [SCREENSHOT_OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tone_hz=440

if [ "${1:-}" != --inner ]; then
  build=$(cd "$1" && pwd)
  shot_out=${2:-}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  mkdir "$work/run"
  bash "$root/scripts/with-pulse.sh" --freq "$tone_hz" -- \
    bash "$0" --inner "$work" "$shot_out"
  exit $?
fi

work=$2
shot_out=${3:-}
cd "$work/run"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

now() { date +%s.%N; }
shot() { import -window "$wid" "$work/$1.png"; }
# Pixels that differ between two shots inside a rectangle given in dialog units of the 276 x 67
# window: x y width height.
differs() {
  local w h
  read -r w h < <(identify -format '%w %h' "$work/$1.png")
  local geo
  geo=$(python3 -c "import sys; x,y,cw,ch=map(int,sys.argv[1:5]); W,H=int(sys.argv[5]),int(sys.argv[6]); \
print(f'{cw*W//276}x{ch*H//67}+{x*W//276}+{y*H//67}')" "$3" "$4" "$5" "$6" "$w" "$h")
  local n
  n=$(compare -metric AE <(convert "$work/$1.png" -crop "$geo" png:-) \
               <(convert "$work/$2.png" -crop "$geo" png:-) null: 2>&1 || true)
  echo "  $1 vs $2 in $geo: $n pixels differ"
  [ "${n%%.*}" -gt 20 ]
}

"$work/prefix/bin/tapvox" 2>"$work/tapvox.log" &
app=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tapvox$' | head -1)
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" || true
sleep 0.3
shot stopped

xdotool key Tab space                 # the file name box has the focus: Tab goes to Rec
t_rec=$(now)
sleep 3
shot recording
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
timeout 10 tail --pid="$app" -f /dev/null || { echo "tapvox did not end after Esc"; rc=1; }
wait "$app" || { echo "tapvox exited with $?"; cat "$work/tapvox.log"; rc=1; }
app=

[ -f outfile.mp3 ] || { echo "no outfile.mp3 in the working directory"; exit 1; }
expected=$(python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:]); print(f'{(b-a)+(d-c):.3f}')" \
  "$t_rec" "$t_pause" "$t_resume" "$t_end")
python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1

echo "screenshots:"
differs stopped resumed 259 4 13 59 || { echo "the meter did not move"; rc=1; }
differs stopped resumed 141 1 113 62 || { echo "the panel did not change"; rc=1; }
differs recording resumed 200 6 54 12 || { echo "the elapsed time did not advance"; rc=1; }
if [ -n "$shot_out" ]; then cp "$work/resumed.png" "$shot_out"; fi
exit $rc
