#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the take's file system stops answering 5 s into the take, as a share whose server
# stopped: writes and statfs alike (Stop 3 s later answers within a second, the caption saying
# the take is being finished, and the window is closed a second after), or writes only (the window
# is closed while the take records). Either way the program ends within the close's 10 s, with
# code 0, saying on stderr what was not written, and without running its exit under a write that
# is still held; the file keeps a playable take of what reached it.
# Usage: hung_share.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
build=$3
stall_lib=$build/bin/libtapvox_write_stall.so
rc=0

seconds_since() { python3 -c "import sys, time; print(f'{time.time() - float(sys.argv[1]):.2f}')" "$1"; }

# statfs: the share hangs in statfs as in write, and Stop comes before the close; write: only
# writes hang, and the window is closed while the take records.
for hang in statfs write; do
  mkdir "$work/run/$hang"
  cd "$work/run/$hang"
  : >"$work/stalls.log"
  LD_PRELOAD=$stall_lib STALL_PERIOD=5 STALL_SECONDS=40 STALL_STATFS=$([ $hang = statfs ] && echo 1 || echo 0) \
    STALL_LOG=$work/stalls.log e2e_start "$prefix/bin/tapvox"
  wid=$(e2e_window Tapvox) || { echo "$hang: the window did not show"; rc=1; continue; }
  xdotool key Tab space
  sleep 8
  [ -s "$work/stalls.log" ] || { echo "$hang: the file system did not stop answering"; rc=1; }
  if [ $hang = statfs ]; then
    xdotool key Tab space   # Rec -> Stop
    if took=$(e2e_wait_caption "*finishing the take*" 1); then
      echo "$hang: Stop 3 s into the hang: the window answered after $took s"
    else
      echo "$hang: Stop 3 s into the hang: the window did not answer within a second: '$(e2e_caption)'"
      rc=1
    fi
    sleep 1
  fi
  t_close=$(now)
  xdotool key Escape
  e2e_wait_exit "$app" 12
  echo "$hang: closing took $(seconds_since "$t_close") s, exit code $app_rc"
  [ "$app_rc" -eq 0 ] || { echo "$hang: tapvox did not end with 0 within the close's bound"; rc=1; }
  grep -q "is not finished" "$work/stderr" ||
    { echo "$hang: stderr does not say what was not written:"; cat "$work/stderr"; rc=1; }
  if grep -q "exited while a write was held" "$work/stderr"; then
    echo "$hang: the program ran its exit under a thread held in write(2)"; rc=1
  fi
  [ "$app_rc" -eq 255 ] && kill -9 "$app" 2>/dev/null
  line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") ||
    { echo "$hang: the take does not decode"; rc=1; continue; }
  echo "$hang: take: $line"
  decoded=$(echo "$line" | awk '{ print $2 }')
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 3.5 else 1)" "$decoded" ||
    { echo "$hang: the take keeps $decoded s of what reached the file before it hung"; rc=1; }
done
exit $rc
