#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: with no sound server to reach and ALSA's null device as the default, which has no
# timing and always has frames ready, the installed recorder still stops at once: Esc and SIGTERM
# 2 s into a take end the process within a second with exit code 0 and a file that decodes, and
# no dropout is reported for a device that cannot lose audio.
# Usage: alsa_null.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_begin_without_server "$1"

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
printf 'pcm.!default {\n  type null\n}\n' >"$work/home/.asoundrc"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export PULSE_SERVER="unix:$work/runtime/no-server"
unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_COOKIE

# Seconds from $1 until $app has ended (at most $2 s), polled every 20 ms; "timeout" when it has
# not. Its exit code goes to $app_rc.
time_to_exit() {
  local started=$1 limit=$2
  while kill -0 "$app" 2>/dev/null; do
    python3 -c "import sys, time; sys.exit(0 if time.time() - float(sys.argv[1]) < float(sys.argv[2]) else 1)" \
      "$started" "$limit" || { echo timeout; return; }
    sleep 0.02
  done
  python3 -c "import sys, time; print(f'{time.time() - float(sys.argv[1]):.3f}')" "$started"
}

rc=0
for how in Escape TERM; do
  mkdir "$work/run/$how"
  cd "$work/run/$how"
  e2e_start "$prefix/bin/tapvox"
  e2e_window Tapvox >/dev/null || { echo "$how: the window did not show"; rc=1; continue; }
  xdotool key Tab space
  sleep 2
  t_stop=$(now)
  if [ "$how" = Escape ]; then xdotool key Escape; else kill -s TERM "$app"; fi
  took=$(time_to_exit "$t_stop" 5)
  app_rc=255
  if [ "$took" != timeout ]; then wait "$app" && app_rc=0 || app_rc=$?; fi
  echo "$how: ended after $took s with $app_rc"
  if [ "$took" = timeout ]; then
    echo "$how: still running 5 s later"; kill -9 "$app" 2>/dev/null || true; rc=1; continue
  fi
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 1.0 else 1)" "$took" ||
    { echo "$how: took longer than a second"; rc=1; }
  [ "$app_rc" -eq 0 ] || { echo "$how: exit code $app_rc"; cat "$work/stderr"; rc=1; }
  if grep -q ': dropout at ' "$work/stderr"; then
    echo "$how: dropouts reported for a device without timing:"; grep ': dropout at ' "$work/stderr"
    rc=1
  fi
  line=$(python3 "$here/take_check.py" outfile.mp3 440) || { echo "$how: the take does not decode"; rc=1; continue; }
  echo "$how: $line"
  decoded=$(echo "$line" | awk '{ print $2 }')
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.5 else 1)" "$decoded" ||
    { echo "$how: the take holds $decoded s"; rc=1; }
done
exit $rc
