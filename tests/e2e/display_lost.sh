#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the X server goes away 4 s into a take, once in a session where no box was ever
# shown and once after the replace question was. Either way the program finishes the take as
# Stop does and ends with code 1, no crash, saying on stderr that the display was lost; the file
# has its final tag (mp3val finds nothing wrong, the tag counts what the file holds) and decodes
# to the time recorded.
# Usage: display_lost.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
rc=0
tag_python=/usr/bin/python3
[ -x "$tag_python" ] || tag_python=python3
at_least() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" "$@"; }

for shown in none question; do
  mkdir "$work/run/$shown"
  cd "$work/run/$shown"
  [ "$shown" = none ] || e2e_start_xvfb
  xvfb=$e2e_xvfb
  [ "$shown" = question ] && printf 'the take before' >outfile.mp3
  e2e_start "$prefix/bin/tapvox"
  wid=$(e2e_window Tapvox) || { echo "$shown: the window did not show"; rc=1; continue; }
  xdotool key Tab space
  if [ "$shown" = question ]; then
    if e2e_window tapvox >/dev/null; then xdotool key alt+y; else echo "$shown: no question"; rc=1; fi
  fi
  sleep 4
  kill "$xvfb"
  e2e_wait_exit "$app" 15
  echo "$shown: the X server killed 4 s into the take; tapvox ended with $app_rc"
  [ "$app_rc" -eq 1 ] || { echo "$shown: not the exit code 1 of a lost display"; rc=1; }
  [ "$app_rc" -eq 255 ] && kill -9 "$app" 2>/dev/null
  grep -q "connection to the display was lost" "$work/stderr" ||
    { echo "$shown: stderr does not say the display was lost:"; cat "$work/stderr"; rc=1; }
  if ! line=$("$tag_python" "$here/tag_check.py" outfile.mp3); then
    echo "$shown: the take's tag cannot be read"; rc=1; continue
  fi
  echo "$shown: tag: $line"
  eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "tag_%s=%s\n", $i, $(i + 1) }')"
  [ "$tag_mp3val" = clean ] || { echo "$shown: mp3val finds $tag_mp3val problems"; rc=1; }
  [ "$tag_counts" = yes ] || { echo "$shown: the tag's counts are not the file's"; rc=1; }
  [ "$tag_padding" -gt 0 ] || { echo "$shown: the take did not get its final tag"; rc=1; }
  line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") ||
    { echo "$shown: the take does not decode"; rc=1; continue; }
  echo "$shown: take: $line"
  at_least "$(echo "$line" | awk '{ print $2 }')" 3.5 || { echo "$shown: the take is short"; rc=1; }
done
exit $rc
