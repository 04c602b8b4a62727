#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: a take on a 300 KB tmpfs until it is full. The recorder says the write failed and
# stops; the file ends on its last whole frame (no stray byte), decodes, and nothing else is left
# on the file system. Needs to mount a tmpfs (root); exits 77 when it cannot.
# Usage: disk_full.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440

e2e_recording "$0" "$@"
disk=$work/run/disk
mkdir "$disk"
mount -t tmpfs -o size=300k tapvox-full "$disk" 2>/dev/null || { echo "cannot mount a tmpfs"; exit 77; }
trap 'e2e_cleanup; cd /; umount "$disk" 2>/dev/null || true' EXIT
# All but about 64 KB taken already, so that the take fills the rest in a few seconds.
free_kb=$(df -k --output=avail "$disk" | tail -1)
head -c $(( (free_kb - 64) * 1024 )) /dev/zero >"$disk/filler"
cd "$disk"
rc=0
e2e_start "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; exit 1; }
xdotool key Tab space
# The write failure's box (captioned with the executable's name) ends the take.
if e2e_window tapvox >/dev/null; then
  xdotool key Return
else
  echo "nothing said the disk was full"; rc=1
fi
grep -q "Writing \"outfile.mp3\" failed" "$work/stderr" ||
  { echo "the failure was not told:"; cat "$work/stderr"; rc=1; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" || true; }
focus "$wid"
xdotool key Escape
e2e_wait_exit "$app" 15
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; cat "$work/stderr"; rc=1; }
echo "on the disk: $(ls -A "$disk" | tr '\n' ' ')"
[ "$(ls -A "$disk" | sort | tr '\n' ' ')" = "filler outfile.mp3 " ] ||
  { echo "the disk holds something else besides the take"; rc=1; }
walk=$(python3 "$here/frame_walk.py" outfile.mp3) || { echo "stray bytes: $walk"; rc=1; }
echo "take: $walk"
line=$(python3 "$here/take_check.py" outfile.mp3 "$tone_hz") || { echo "no take to check"; rc=1; }
echo "take: $line"
if command -v mp3val >/dev/null; then
  report=$(mp3val outfile.mp3)
  # A take carries no ID3 tag, which mp3val warns of; anything else is a fault.
  if echo "$report" | grep "^WARNING" | grep -vq "No supported tags"; then
    echo "mp3val: $report"; rc=1
  fi
fi
exit $rc
