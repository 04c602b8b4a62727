#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: Stop pressed 3 s into an 11 s write stall. The window answers within a second (its
# caption says the take is being finished), says when the take is done, and the file then holds
# every second recorded, the tone unbroken, and the program exits with code 0.
# Usage: stop_stall.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
build=$3
stall_lib=$build/bin/libtapvox_write_stall.so
rc=0


cd "$work/run"
# The first write of the take starts the disk's clock; 13 s later it stalls for 11 s.
LD_PRELOAD=$stall_lib STALL_PERIOD=13 STALL_SECONDS=11 STALL_LOG=$work/stalls.log \
  e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; exit 1; }
xdotool key Tab space
t_rec=$(now)
sleep 16
xdotool key Tab space   # Rec -> Stop
t_stop=$(now)
if took=$(e2e_wait_caption "*finishing the take*" 1); then
  echo "Stop 3 s into the stall: the window said the take is being finished after $took s"
else
  echo "Stop 3 s into the stall: the window did not answer within a second: '$(e2e_caption)'"; rc=1
fi
if took=$(e2e_wait_caption "Tapvox" 15); then
  echo "the take was finished $took s later"
else
  echo "the take was not finished: '$(e2e_caption)'"; rc=1
fi
xdotool key Escape
e2e_wait_exit "$app" 15
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; rc=1; }
[ -s "$work/stalls.log" ] || { echo "the disk did not stall"; rc=1; }
line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") || { echo "no take to check"; exit 1; }
echo "take: $line"
eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "take_%s=%s\n", $i, $(i + 1) }')"
python3 -c "import sys; d,t0,t1=map(float,sys.argv[1:]); sys.exit(0 if abs(d-(t1-t0)) <= 0.4 else 1)" \
  "${take_decoded:-0}" "$t_rec" "$t_stop" ||
  { echo "the take is not as long as the time recorded"; rc=1; }
[ "${take_gaps:-1}" -eq 0 ] || { echo "the tone breaks off inside the take"; rc=1; }
if grep -q dropout "$work/stderr"; then echo "dropouts were reported:"; cat "$work/stderr"; rc=1; fi
exit $rc
