#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end under native Wayland: the installed recorder on weston (its x11 backend inside a
# private Xvfb, so that keys reach the compositor) is maximized and restored by weston's own
# binding (Super+Shift+M, the xdg-shell maximized state) in the middle of a take, then the Options
# dialog and the question whether to replace the take are maximized too. The program must live through it with its controls the size they were,
# and the take must decode to the tone for the whole time recorded.
# Exits 77 when weston, Qt's Wayland plugin, the AT-SPI bus or pyatspi is not installed.
# Usage: wayland_maximize.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

[ "${1:-}" = --inner ] || e2e_have_wayland || { echo "no weston, qt6-wayland, AT-SPI bus or pyatspi: skipped"; exit 77; }
e2e_recording_on_bus "$0" "$@"
cd "$work/run"
e2e_start_atspi_bus

e2e_start_weston x11-backend.so
compositor=$(xdotool search --sync --onlyvisible --class weston | head -n 1)

# Weston's maximize binding, for the window that has the keyboard focus: the one last mapped.
maximize() {
  xdotool windowfocus --sync "$compositor" 2>/dev/null || true
  xdotool key --clearmodifiers super+shift+m
}

WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland e2e_start "$prefix/bin/tapvox"
rc=0
/usr/bin/python3 "$here/atspi_press.py" Rec || { cat "$work/stderr"; exit 1; }
t_rec=$(now)
before=$(/usr/bin/python3 "$here/atspi_geometry.py" Tapvox) || { echo "no geometry"; exit 1; }
sleep 1
maximize
sleep 1.5
alive() { kill -0 "$app" 2>/dev/null; }
if ! alive; then
  e2e_wait_exit "$app" 1
  echo "tapvox ended with $app_rc when maximized; its stderr:"; cat "$work/stderr"
  echo "weston:"; grep -i -E 'error|maxim' "$work/weston.log" | head -5
  exit 1
fi
maximized=$(/usr/bin/python3 "$here/atspi_geometry.py" Tapvox) || { echo "no geometry"; exit 1; }
echo "before: $before"
echo "maximized: $maximized"
# The window grew (the compositor's state took) and every control kept its size and place.
python3 - "$before" "$maximized" <<'PY' || rc=1
import json, sys
a, b = (json.loads(x) for x in sys.argv[1:])
ok = True
if b["window"][2] <= a["window"][2] or b["window"][3] <= a["window"][3]:
    print(f"the window did not grow: {a['window']} -> {b['window']}"); ok = False
offset = lambda r, w: (r[0] - w[0], r[1] - w[1], r[2], r[3])
if len(a["controls"]) != len(b["controls"]):
    print(f"the controls changed: {a['controls']} -> {b['controls']}"); ok = False
for (name, box), (_, other) in zip(a["controls"], b["controls"]):
    if offset(box, a["window"]) != offset(other, b["window"]):
        print(f"{name} moved or changed size: {box} -> {other}"); ok = False
sys.exit(0 if ok else 1)
PY
maximize
sleep 1.5
alive || { echo "tapvox ended when restored"; cat "$work/stderr"; exit 1; }
/usr/bin/python3 "$here/atspi_press.py" Stop || rc=1
t_end=$(now)

/usr/bin/python3 "$here/atspi_press.py" Options... --no-check || rc=1
sleep 1
maximize
sleep 1.5
alive || { echo "tapvox ended when the Options dialog was maximized"; cat "$work/stderr"; exit 1; }
/usr/bin/python3 "$here/atspi_press.py" Cancel --no-check --in Options || rc=1
sleep 0.5
# Rec onto the take just made asks whether to replace it: the question is maximized too.
/usr/bin/python3 "$here/atspi_press.py" Rec --no-check || rc=1
sleep 1
maximize
sleep 1.5
alive || { echo "tapvox ended when the question was maximized"; cat "$work/stderr"; exit 1; }
/usr/bin/python3 "$here/atspi_press.py" No --no-check --in tapvox || rc=1

kill -TERM "$app"
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc after SIGTERM"; cat "$work/stderr"; rc=1; }
[ -f outfile.mp3 ] || { echo "no outfile.mp3"; exit 1; }
expected=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$t_rec" "$t_end")
python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1
exit $rc
