#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed recorder without its encoder library, without any capture device, and without a
# capture module: each shows its error box (caption: the executable's name) with a text that
# names what is missing and where it was looked for, the recorder window never records, and the
# program ends with exit code 1 once the box is acknowledged. Without a device, an existing take
# of the name Rec was given is left byte for byte.
# Usage: startup_failures.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

e2e_begin_without_server "$1"

rc=0
end=$'\nThe program will be terminated'
# Acknowledges the box named $1 and checks the exit code and the text echoed to stderr ($2).
expect_box() {
  local box
  box=$(e2e_window "$1") || { echo "$3: no box named $1"; rc=1; return; }
  import -window "$box" "$work/$3.png"
  xdotool key Return
  e2e_wait_exit "$app" 10
  [ "$app_rc" -eq 1 ] || { echo "$3: exit code $app_rc, not 1"; rc=1; }
  if ! python3 -c 'import sys; sys.exit(0 if sys.argv[2] in open(sys.argv[1]).read() else 1)' \
      "$work/stderr" "$2"; then
    echo "$3: the text was not shown:"; cat "$work/stderr"; rc=1
  fi
  echo "$3: box shown, exit code $app_rc"
}

# The binary alone in a folder: neither beside it nor in an install tree is the library.
mkdir "$work/alone"
cp "$prefix/bin/tapvox" "$work/alone/tapvox-alone"
cd "$work/run"
e2e_start "$work/alone/tapvox-alone"
expect_box tapvox-alone "The encoder library was not found: liblame_enc.so (looked for in \
$work/alone, $work/lib/tapvox and on the system's library path). Reinstall the program.
${end}" no-library
if xdotool search --name '^Tapvox$' getwindowname %@ 2>/dev/null | grep -qx Tapvox; then
  echo "no-library: the recorder window was shown"; rc=1
fi

# No sound server answers and ALSA has the configuration $4 (none: no device): the first Rec of
# the recorder $1 finds no capture device and shows $2.
: >"$work/empty-alsa.conf"
cat >"$work/file-alsa.conf" <<'CONF'
pcm.!default { type file slave.pcm { type null } file "/dev/null" infile "/dev/zero" format "raw" }
CONF
mkdir -p "$work/xdg"
expect_no_device() {
  mkdir "$work/run/$3"
  cd "$work/run/$3"
  PULSE_SERVER="unix:$work/no-server" XDG_RUNTIME_DIR="$work/xdg" \
    ALSA_CONFIG_PATH="${4:-$work/empty-alsa.conf}" e2e_start "$1"
  printf 'the take before' >outfile.mp3
  cp outfile.mp3 "$work/before.mp3"
  if e2e_window Tapvox >/dev/null; then
    xdotool key Tab space
    # Rec asks before replacing the take; Alt+Y answers Yes, and the device is then missing.
    if e2e_window tapvox >/dev/null; then xdotool key alt+y; sleep 0.5; fi
    expect_box tapvox "$2" "$3"
    if cmp -s outfile.mp3 "$work/before.mp3" && [ "$(ls -A)" = outfile.mp3 ]; then
      echo "$3: the disk is as it was"
    else
      echo "$3: the disk changed: $(ls -l)"; rc=1
    fi
  else
    echo "$3: the window did not show"; cat "$work/stderr"; rc=1
  fi
}
expect_no_device "$prefix/bin/tapvox" "No PulseAudio or PipeWire server is reachable, and ALSA \
has no capture device. Start the desktop's sound server (pipewire-pulse or pulseaudio) or \
connect a capture device.
$end" no-device

# An install that lacks the server's capture module says so, and records nothing through ALSA,
# whose default would reach the server by other means or not at all.
cp -a "$prefix" "$work/broken"
rm "$work/broken/lib/tapvox/libtapvox_pulse.so"
expect_no_device "$work/broken/bin/tapvox" "The install lacks the capture module \
libtapvox_pulse.so (looked for in $work/broken/bin, $work/broken/lib/tapvox and on the system's \
library path). Reinstall the program.
$end" no-module "$work/file-alsa.conf"
exit $rc
