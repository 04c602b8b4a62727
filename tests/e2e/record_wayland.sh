#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end under native Wayland: the installed recorder on weston's headless backend through
# Qt's Wayland plugin (no X server at all), fed a tone by a private sound server, Rec and Stop
# pressed over the AT-SPI bus (nothing else reaches a Wayland window from outside). Checks that
# the window came up on Wayland, that the take decodes to the tone for the time recorded and that
# SIGTERM then ends the program with 0; then that a compositor gone mid-take leaves the take
# finished and the program ended with 1.
# Exits 77 when weston, Qt's Wayland plugin, the AT-SPI bus or pyatspi is not installed.
# Usage: record_wayland.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

[ "${1:-}" = --inner ] || e2e_have_wayland || { echo "no weston, qt6-wayland, AT-SPI bus or pyatspi: skipped"; exit 77; }
e2e_outer "$0" "$@"
e2e_on_session_bus "$0" "$@"

work=$2
prefix=$work/prefix
trap e2e_cleanup EXIT
unset DISPLAY
cd "$work/run"
e2e_start_atspi_bus

# with-pulse.sh gives a private runtime directory, where the compositor makes its socket.
e2e_start_weston headless-backend.so

WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland e2e_start "$prefix/bin/tapvox"
rc=0
/usr/bin/python3 "$here/atspi_press.py" Rec || { cat "$work/stderr"; exit 1; }
t_rec=$(now)
grep -q 'libQt6WaylandClient' /proc/"$app"/maps || { echo "the window is not on Wayland"; rc=1; }
sleep 3
/usr/bin/python3 "$here/atspi_press.py" Stop || rc=1
t_end=$(now)
kill -TERM "$app"
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc after SIGTERM"; cat "$work/stderr"; rc=1; }
if grep -m 3 -i -E 'platform plugin|wayland' "$work/stderr"; then
  echo "Qt's Wayland plugin complained on stderr"
  rc=1
fi
[ -f outfile.mp3 ] || { echo "no outfile.mp3"; exit 1; }
expected=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$t_rec" "$t_end")
python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1

# The compositor goes away 3 s into a take: the take is finished as on Stop, with its final tag,
# and the program ends with 1, saying on stderr that the display was lost.
mkdir "$work/run/lost"
cd "$work/run/lost"
weston --backend=headless-backend.so --socket="$socket-lost" --idle-time=0 --width=640 \
  --height=480 2>"$work/weston-lost.log" &
compositor=$!
e2e_pids+=($compositor)
e2e_wait_until 10 test -S "$XDG_RUNTIME_DIR/$socket-lost" || true
WAYLAND_DISPLAY=$socket-lost QT_QPA_PLATFORM=wayland e2e_start "$prefix/bin/tapvox"
if /usr/bin/python3 "$here/atspi_press.py" Rec; then
  sleep 3
  kill "$compositor"
  e2e_wait_exit "$app" 15
  echo "lost: the compositor killed 3 s into the take; tapvox ended with $app_rc"
  [ "$app_rc" -eq 1 ] || { echo "lost: not the exit code 1 of a lost display"; rc=1; }
  [ "$app_rc" -eq 255 ] && kill -9 "$app" 2>/dev/null
  grep -q "connection to the display was lost" "$work/stderr" ||
    { echo "lost: stderr does not say the display was lost:"; cat "$work/stderr"; rc=1; }
  if line=$(/usr/bin/python3 "$here/tag_check.py" outfile.mp3); then
    echo "lost: tag: $line"
    eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "tag_%s=%s\n", $i, $(i + 1) }')"
    [ "$tag_mp3val" = clean ] || { echo "lost: mp3val finds $tag_mp3val problems"; rc=1; }
    [ "$tag_padding" -gt 0 ] || { echo "lost: the take did not get its final tag"; rc=1; }
  else
    echo "lost: the take's tag cannot be read"; rc=1
  fi
else
  echo "lost: Rec could not be pressed"; cat "$work/stderr"; rc=1
fi
exit $rc
