#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: a take survives what goes wrong around the installed recorder.
#   kill -9 5 s after the take's first bytes, CBR (the default), VBR and CBR with CRC: the file
#   decodes to at least 4.8 s of the tone (what the device has not delivered yet, up to about
#   100 ms, is lost too) and ffprobe states at least 3.8 s; its tag counts the frames the last data
#   sync made durable, all the file holds or all but at most 1.2 s of it, and reads like a finished
#   take's: mp3val finds nothing wrong but those counts, the LAME tag (delay, CRC) and a seek
#   table are there, mutagen reads the bitrate mode;
#   a take renamed while it records gets its final tag where it now is, and a file put under the
#   old name meanwhile stays byte for byte;
#   a disk that stalls 1 s in every 3 s: the take holds every second recorded, the tone unbroken,
#   and no dropout is reported;
#   a capture device that does not start (its sink unloaded): an existing outfile.mp3 is left
#   byte for byte and the window is ready for the next Rec.
# Usage: take_survives.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
build=$3
stall_lib=$build/bin/libtapvox_write_stall.so
rc=0

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" || true; }
seconds_between() { python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$@"; }
# "key value" pairs of take_check.py into shell variables take_<key>.
check_take() {
  local line
  line=$(python3 "$here/take_check.py" "$1" "$tone_hz") || return 1
  echo "$2: $line"
  eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "take_%s=%s\n", $i, $(i + 1) }')"
}
# "key value" pairs of tag_check.py into shell variables tag_<key>. mutagen is the system
# Python's package (python3-mutagen).
tag_python=/usr/bin/python3
[ -x "$tag_python" ] || tag_python=python3
check_tag() {
  local line
  line=$("$tag_python" "$here/tag_check.py" "$1") || return 1
  echo "$2: $line"
  eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "tag_%s=%s\n", $i, $(i + 1) }')"
}
at_least() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= float(sys.argv[2]) else 1)" "$@"; }
near() { python3 -c "import sys; a,b,t=map(float,sys.argv[1:]); sys.exit(0 if abs(a-b) <= t else 1)" "$@"; }

# Ticks VBR (vbr) or CRC (crc) in the options dialog from the keyboard: from the file name box to
# Options...; in the dialog OK has the focus, and the VBR box follows Cancel, Bitrate, Sample
# rate, Resample rate, Stereo mode and Quality preset (Max bitrate is disabled), CRC follows VBR.
choose_option() {
  local tabs=(Tab Tab Tab Tab Tab Tab Tab)
  [ "$2" = crc ] && tabs+=(Tab)
  xdotool key Tab Tab Tab Tab space
  local opts
  opts=$(timeout 10 xdotool search --sync --onlyvisible --name '^Options$' | head -1) || return 1
  focus "$opts"
  sleep 0.3
  xdotool key "${tabs[@]}" space Return
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 || break
    sleep 0.05
  done
  focus "$1"
  sleep 0.3
  # Options... has the focus again: round to the file name box.
  xdotool key Tab
}

for mode in cbr vbr crc; do
  mkdir "$work/run/kill-$mode"
  cd "$work/run/kill-$mode"
  e2e_start "$prefix/bin/tapvox"
  wid=$(e2e_window Tapvox) || { echo "kill-$mode: the window did not show"; rc=1; continue; }
  if [ "$mode" != cbr ]; then
    choose_option "$wid" "$mode" ||
      { echo "kill-$mode: the options dialog did not open"; rc=1; continue; }
    if xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1; then
      echo "kill-$mode: the options dialog stayed open"; rc=1; continue
    fi
  fi
  xdotool key Tab space
  # Five seconds of the take, from its first bytes: on a busy machine Rec may take a while to
  # reach the server, which is no loss of the take.
  for _ in $(seq 200); do [ -s outfile.mp3 ] && break; sleep 0.02; done
  sleep 5
  kill -9 "$app"
  e2e_wait_exit "$app" 10
  if ! check_take outfile.mp3 "kill-$mode"; then
    echo "kill-$mode: the take does not decode; kept in $build/e2e-failed-takes"; rc=1
    mkdir -p "$build/e2e-failed-takes"
    cp outfile.mp3 "$build/e2e-failed-takes/kill-$mode.mp3" 2>/dev/null || ls -l
    continue
  fi
  at_least "$take_decoded" 4.8 || { echo "kill-$mode: under 4.8 s decode"; rc=1; }
  at_least "$take_probed" 3.8 || { echo "kill-$mode: ffprobe states under 3.8 s"; rc=1; }
  want=Info
  [ "$mode" = vbr ] && want=Xing
  [ "$take_tag" = "$want" ] || { echo "kill-$mode: tag $take_tag, not $want"; rc=1; }
  if ! check_tag outfile.mp3 "kill-$mode"; then
    echo "kill-$mode: the tag cannot be read"; rc=1; continue
  fi
  [ "$tag_mp3val_other" = clean ] ||
    { echo "kill-$mode: mp3val finds $tag_mp3val_other problems besides the counts"; rc=1; }
  [ "$tag_lame" = yes ] || { echo "kill-$mode: no LAME tag, or its CRC is wrong"; rc=1; }
  [ "$tag_delay" -eq 576 ] || { echo "kill-$mode: the encoder delay is not stated"; rc=1; }
  [ "$tag_toc" = yes ] || { echo "kill-$mode: no seek table"; rc=1; }
  case $tag_counts in
    yes) ;;
    short) at_least 1.2 "$tag_short_by" ||
             { echo "kill-$mode: the tag counts $tag_short_by s less than the file holds"; rc=1; } ;;
    *) echo "kill-$mode: the tag's counts are not those of the file or of its start"; rc=1 ;;
  esac
  [ "$tag_mpg123" = ok ] || { echo "kill-$mode: mpg123 reports errors"; rc=1; }
  want=no
  [ "$mode" = crc ] && want=yes
  [ "$tag_crc" = "$want" ] || { echo "kill-$mode: frames with CRC: $tag_crc, not $want"; rc=1; }
  want=CBR
  [ "$mode" = vbr ] && want=VBR
  [ "$tag_mutagen" = "$want" ] || { echo "kill-$mode: mutagen reads $tag_mutagen, not $want"; rc=1; }
done

mkdir "$work/run/rename"
cd "$work/run/rename"
e2e_start "$prefix/bin/tapvox"
if wid=$(e2e_window Tapvox); then
  xdotool key Tab space
  sleep 2
  mv outfile.mp3 moved.mp3
  cp moved.mp3 outfile.mp3
  cp outfile.mp3 "$work/newcomer.mp3"
  sleep 2
  xdotool key Escape
  e2e_wait_exit "$app" 10
  [ "$app_rc" -eq 0 ] || { echo "rename: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
  if cmp -s outfile.mp3 "$work/newcomer.mp3"; then
    echo "rename: the file under the old name is as it was put there"
  else
    echo "rename: the file under the old name was changed"; rc=1
  fi
  if check_tag moved.mp3 rename; then
    [ "$tag_mp3val" = clean ] || { echo "rename: mp3val finds $tag_mp3val problems"; rc=1; }
    [ "$tag_lame" = yes ] || { echo "rename: no LAME tag, or its CRC is wrong"; rc=1; }
    [ "$tag_counts" = yes ] || { echo "rename: the tag's counts are not the file's"; rc=1; }
    [ "$tag_padding" -gt 0 ] || { echo "rename: the take did not get its final tag"; rc=1; }
  else
    echo "rename: the moved take's tag cannot be read"; rc=1
  fi
else
  echo "rename: the window did not show"; rc=1
fi

mkdir "$work/run/stall"
cd "$work/run/stall"
LD_PRELOAD=$stall_lib STALL_PERIOD=3 STALL_SECONDS=1 STALL_LOG=$work/stalls.log \
  e2e_start "$prefix/bin/tapvox"
if wid=$(e2e_window Tapvox); then
  xdotool key Tab space
  t_rec=$(now)
  sleep 10
  xdotool key Escape
  t_end=$(now)
  e2e_wait_exit "$app" 20
  [ "$app_rc" -eq 0 ] || { echo "stall: tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
  stalls=$(wc -l <"$work/stalls.log" 2>/dev/null || echo 0)
  echo "stall: $stalls stalls of 1 s"
  [ "$stalls" -ge 2 ] || { echo "stall: the disk did not stall"; rc=1; }
  check_take outfile.mp3 stall || { echo "stall: no take to check"; rc=1; }
  near "${take_decoded:-0}" "$(seconds_between "$t_rec" "$t_end")" 0.4 ||
    { echo "stall: the take is not as long as the time recorded"; rc=1; }
  [ "${take_gaps:-1}" -eq 0 ] || { echo "stall: the tone breaks off inside the take"; rc=1; }
  if grep -q dropout "$work/stderr"; then
    echo "stall: dropouts were reported:"; cat "$work/stderr"; rc=1
  fi
else
  echo "stall: the window did not show"; rc=1
fi

# Last: it takes the sound server's only sink away. WirePlumber puts a dummy sink in its place,
# so under PipeWire the device starts after all; that case runs under PulseAudio only.
if [ "${WITH_PULSE_SERVER:-}" = pipewire ]; then
  echo "no-start: not tried: under PipeWire an unloaded sink is replaced by a dummy one"
else
  mkdir "$work/run/no-start"
  cd "$work/run/no-start"
  printf 'the take before' >outfile.mp3
  cp outfile.mp3 "$work/before.mp3"
  e2e_start "$prefix/bin/tapvox"
  if wid=$(e2e_window Tapvox); then
    pactl unload-module module-null-sink
    xdotool key Tab space
    # Rec asks first, the file holding a take (the box's caption is the executable's name);
    # Alt+Y replaces it; the device then does not start, and its box is acknowledged.
    if e2e_window tapvox >/dev/null; then
      xdotool key alt+y
      sleep 1
      if e2e_window tapvox >/dev/null; then xdotool key Return; fi
      grep -q "the capture device does not start" "$work/stderr" ||
        { echo "no-start: nothing said the device did not start"; cat "$work/stderr"; rc=1; }
    else
      echo "no-start: Rec asked nothing before replacing a take"; rc=1
    fi
    sleep 0.5
    if cmp -s outfile.mp3 "$work/before.mp3"; then
      echo "no-start: outfile.mp3 is as it was"
    else
      echo "no-start: outfile.mp3 changed ($(stat -c %s outfile.mp3) bytes)"; rc=1
    fi
    ls -A | grep -vx outfile.mp3 && { echo "no-start: a file was left behind"; rc=1; }
    focus "$wid"
    xdotool key Escape
    e2e_wait_exit "$app" 10
  else
    echo "no-start: the window did not show"; rc=1
  fi
fi
exit $rc
