#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: a take goes to the file its name gives, and to no other recorder's.
#   a name given on the command line that is not UTF-8 (caf\xe9.mp3) is recorded into as those
#   bytes: that file, and only it, is made, it decodes to the time recorded, and no name with a
#   replacement character appears;
#   two recorders on one name: while the first records, Rec in the second (Yes to replacing)
#   shows a box saying the file is being recorded by another Tapvox (read over the AT-SPI bus
#   when it is installed), and the first's take comes out whole: as long as its time recorded,
#   the tone unbroken, its tag complete.
# Usage: take_name.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

# A session bus of its own, which the AT-SPI bus launcher joins.
e2e_recording_on_bus "$0" "$@"
rc=0
atspi=no
if e2e_have_atspi; then
  e2e_start_atspi_bus
  atspi=yes
fi

seconds_between() { python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$@"; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" || true; }
# Waits for a visible window named Tapvox other than $1; prints its id.
other_recorder() {
  local candidate _
  for _ in $(seq 400); do
    for candidate in $(xdotool search --onlyvisible --name '^Tapvox$' 2>/dev/null); do
      [ "$candidate" != "$1" ] && [ "$(xdotool getwindowname "$candidate")" = Tapvox ] &&
        { echo "$candidate"; return 0; }
    done
    sleep 0.05
  done
  return 1
}
# Whether a window of the program reads $1, as a screen reader reads it (a box wraps its text).
box_says() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
import pyatspi

def texts(o):
    yield o.name or ""
    try:
        t = o.queryText()
        yield t.getText(0, t.characterCount)
    except NotImplementedError:
        pass
    for child in o:
        if child is not None:
            yield from texts(child)

read = [" ".join(text.split()) for a in pyatspi.Registry.getDesktop(0)
        if a is not None and a.name == "tapvox" for text in texts(a)]
if not any(sys.argv[1] in text for text in read):
    print("read: " + " | ".join(text for text in read if text))
    sys.exit(1)
EOF
}

# A name that is not UTF-8, as a shell passes it.
mkdir "$work/run/bytes"
cd "$work/run/bytes"
e2e_start "$prefix/bin/tapvox" $'caf\xe9.mp3'
if e2e_window Tapvox >/dev/null; then
  xdotool key Tab space
  t_rec=$(now)
  sleep 2
  xdotool key Escape
  t_end=$(now)
  e2e_wait_exit "$app" 10
  [ "$app_rc" -eq 0 ] || { echo "bytes: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
  names=$(python3 -c 'import os; print(sorted(os.listdir(b".")))')
  echo "bytes: the folder holds $names"
  [ "$names" = "[b'caf\\xe9.mp3']" ] || { echo "bytes: not exactly the file named caf\\xe9.mp3"; rc=1; }
  if python3 -c 'import os, sys; sys.exit(any(b"\xef\xbf\xbd" in n for n in os.listdir(b".")))'; then
    :
  else
    echo "bytes: a name with a replacement character was made"; rc=1
  fi
  if [ -e $'caf\xe9.mp3' ]; then
    python3 "$here/mp3_check.py" $'caf\xe9.mp3' "$(seconds_between "$t_rec" "$t_end")" 0.4 \
      "$tone_hz" || { echo "bytes: the take is not the time recorded of the tone"; rc=1; }
  fi
else
  echo "bytes: the window did not show"; rc=1
fi

# Two recorders on one name.
mkdir "$work/run/twice"
cd "$work/run/twice"
e2e_start "$prefix/bin/tapvox" shared.mp3
first=$app
if first_wid=$(e2e_window Tapvox); then
  xdotool key Tab space
  t_rec=$(now)
  sleep 1
  e2e_start "$prefix/bin/tapvox" shared.mp3
  second=$app
  if second_wid=$(other_recorder "$first_wid"); then
    focus "$second_wid"
    sleep 0.3
    xdotool key Tab space
    # The file is being recorded: Rec refuses before it asks anything.
    if e2e_window tapvox >/dev/null; then
      if [ "$atspi" = yes ]; then
        if box_says "is being recorded by another Tapvox"; then
          echo "twice: the second recorder says the file is being recorded by another Tapvox"
        else
          echo "twice: the second recorder's box does not say the file is being recorded"; rc=1
        fi
      else
        echo "twice: a box showed; its text not read (no AT-SPI bus or pyatspi)"
      fi
      xdotool key Return
    else
      echo "twice: the second recorder's Rec showed no refusal"; rc=1
    fi
    sleep 1
    focus "$second_wid"
    xdotool key Escape
    e2e_wait_exit "$second" 10
    [ "$app_rc" -eq 0 ] || { echo "twice: the second tapvox ended with $app_rc"; rc=1; }
  else
    echo "twice: the second window did not show"; rc=1
  fi
  sleep 1
  focus "$first_wid"
  xdotool key Escape
  t_end=$(now)
  e2e_wait_exit "$first" 10
  [ "$app_rc" -eq 0 ] || { echo "twice: the first tapvox ended with $app_rc"; rc=1; }
  [ "$(ls -A)" = shared.mp3 ] || { echo "twice: the folder holds $(ls -A)"; rc=1; }
  if line=$(python3 "$here/take_check.py" shared.mp3 "$tone_hz"); then
    recorded=$(seconds_between "$t_rec" "$t_end")
    echo "twice: recorded $recorded s; $line"
    eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "take_%s=%s\n", $i, $(i + 1) }')"
    python3 -c "import sys; d,t=map(float,sys.argv[1:]); sys.exit(0 if abs(d-t) <= 0.4 else 1)" \
      "$take_decoded" "$recorded" ||
      { echo "twice: the first's take is not as long as its time recorded"; rc=1; }
    [ "$take_gaps" -eq 0 ] || { echo "twice: the tone breaks off inside the take"; rc=1; }
  else
    echo "twice: the take does not decode"; rc=1
  fi
  if line=$(/usr/bin/python3 "$here/tag_check.py" shared.mp3); then
    echo "twice: $line"
    eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "tag_%s=%s\n", $i, $(i + 1) }')"
    [ "$tag_mp3val" = clean ] || { echo "twice: mp3val finds $tag_mp3val problems"; rc=1; }
    [ "$tag_lame" = yes ] || { echo "twice: no LAME tag, or its CRC is wrong"; rc=1; }
    [ "$tag_counts" = yes ] || { echo "twice: the tag's counts are not the file's"; rc=1; }
    [ "$tag_mpg123" = ok ] || { echo "twice: mpg123 reports errors"; rc=1; }
  else
    echo "twice: the tag cannot be read"; rc=1
  fi
else
  echo "twice: the first window did not show"; rc=1
fi
exit $rc
