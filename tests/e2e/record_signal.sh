#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: SIGTERM, SIGINT and SIGHUP during a recording end the installed recorder as its
# close box does: the file is finished (it decodes to the tone for the time recorded) and the
# program exits with code 0. SIGTERM with the Options dialog or the replace question open ends it
# too, within 2 s, with exit code 0 and the file it asked about byte for byte.
# Usage: record_signal.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"

rc=0
for sig in TERM INT HUP; do
  mkdir "$work/run/$sig"
  cd "$work/run/$sig"
  e2e_start "$prefix/bin/tapvox"
  wid=$(e2e_window Tapvox) || { echo "SIG$sig: the window did not show"; rc=1; continue; }
  xdotool key Tab space
  t_rec=$(now)
  sleep 2
  kill -s "$sig" "$app"
  t_end=$(now)
  e2e_wait_exit "$app" 10
  if [ "$app_rc" -ne 0 ]; then
    echo "SIG$sig: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; continue
  fi
  expected=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" \
    "$t_rec" "$t_end")
  echo -n "SIG$sig: "
  python3 "$here/mp3_check.py" outfile.mp3 "$expected" 0.6 "$tone_hz" || rc=1
done

# A box over the window: the Options dialog (the fourth tab stop), the replace question (Rec onto
# a file that holds something).
precious() { head -c 4000 /dev/urandom >outfile.mp3; cp outfile.mp3 "$work/precious"; }
for box in options question; do
  mkdir "$work/run/$box"
  cd "$work/run/$box"
  precious
  e2e_start "$prefix/bin/tapvox"
  wid=$(e2e_window Tapvox) || { echo "$box: the window did not show"; rc=1; continue; }
  if [ $box = options ]; then
    xdotool key Tab Tab Tab Tab space
    title='^Options$'
  else
    xdotool key Tab space
    title='^tapvox$'
  fi
  if ! timeout 10 xdotool search --sync --onlyvisible --name "$title" >/dev/null; then
    echo "$box: the box did not open"; cat "$work/stderr"; rc=1; continue
  fi
  t_sent=$(now)
  kill -s TERM "$app"
  e2e_wait_exit "$app" 10
  t_end=$(now)
  took=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.2f}')" "$t_sent" "$t_end")
  if [ "$app_rc" -ne 0 ]; then
    echo "$box: SIGTERM under the box: tapvox ended with $app_rc after $took s"
    cat "$work/stderr"; rc=1; continue
  fi
  if python3 -c "import sys; sys.exit(float(sys.argv[1]) >= 2.0)" "$took"; then
    echo "$box: SIGTERM under the box: exit 0 after $took s"
  else
    echo "$box: SIGTERM under the box took $took s"; rc=1
  fi
  cmp -s outfile.mp3 "$work/precious" || { echo "$box: the file was changed"; rc=1; }
done
exit $rc
