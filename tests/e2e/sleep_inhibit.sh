#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End to end: the installed recorder against a real logind (systemd-logind on a private system
# bus, its run-time state in a mount namespace of its own) holds a sleep and idle lock while a take
# runs, as logind's own listing (systemd-inhibit --list) shows it: while recording and paused,
# gone after Stop, back at the next Rec, gone after kill -9. Without logind or a portal the take
# records as before and nothing is said. Needs root (a mount namespace; logind itself);
# otherwise, or without systemd-logind, exits 77 (skipped).
# Usage: sleep_inhibit.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
tone_hz=440
logind=/lib/systemd/systemd-logind

if [ "${1:-}" != --inner ]; then
  if [ "$(id -u)" -ne 0 ] || [ ! -x "$logind" ] || ! command -v systemd-inhibit >/dev/null ||
      ! unshare -m true 2>/dev/null; then
    echo "skipped: needs root, a mount namespace and systemd-logind"
    exit 77
  fi
fi
e2e_recording "$0" "$@"
cd "$work/run"
bus="unix:path=$work/system_bus"
dbus-daemon --config-file=/usr/share/dbus-1/system.conf --address="$bus" --nofork --nopidfile \
  2>"$work/bus.log" &
e2e_pids+=($!)
e2e_wait_until 5 test -S "$work/system_bus" || true
# logind keeps its state under /run/systemd and /run/user: those of this namespace only.
DBUS_SYSTEM_BUS_ADDRESS="$bus" unshare -m sh -c \
  'mount -t tmpfs tmpfs /run/systemd && mkdir -p /run/user && mount -t tmpfs tmpfs /run/user &&
   exec "$0"' "$logind" 2>"$work/logind.log" &
e2e_pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="$bus"
logind_answers() { systemd-inhibit --list >/dev/null 2>&1; }
e2e_wait_until 5 logind_answers || { echo "logind did not start"; cat "$work/logind.log"; exit 1; }
# The recorder finds no desktop portal: the lock is logind's.
unset DBUS_SESSION_BUS_ADDRESS

rc=0
# Whether logind lists a sleep and idle lock of process $1.
locked() {
  systemd-inhibit --list 2>/dev/null |
    awk -v pid="$1" '$1 == "Tapvox" && $4 == pid && $6 == "sleep:idle" { found = 1 }
                     END { exit !found }'
}
# Waits up to 3 s for the lock of $app to be there ($1 = yes) or gone ($1 = no), and says so as $2.
expect_lock() {
  local _ state
  for _ in $(seq 60); do
    if locked "$app"; then state=yes; else state=no; fi
    [ "$state" = "$1" ] && break
    sleep 0.05
  done
  if [ "$state" = "$1" ]; then
    echo "$2: lock $( [ "$1" = yes ] && echo held || echo gone )"
  else
    echo "$2: the lock is $( [ "$1" = yes ] && echo missing || echo still held ):"
    systemd-inhibit --list
    rc=1
  fi
}

e2e_start "$prefix/bin/tapvox"
e2e_window Tapvox >/dev/null || { echo "the window did not show"; exit 1; }
expect_lock no "stopped"
xdotool key Tab space                 # Rec
expect_lock yes "recording"
systemd-inhibit --list | grep Tapvox
xdotool key Tab Tab space             # Rec -> Stop -> Pause
expect_lock yes "paused"
xdotool key space shift+Tab space     # resume, then Stop
expect_lock no "after Stop"
xdotool key shift+Tab space           # Rec again: the take is asked about, Yes replaces it
if e2e_window tapvox >/dev/null; then xdotool key alt+y; fi
expect_lock yes "recording again"
kill -9 "$app"
e2e_wait_exit "$app" 10
expect_lock no "after kill -9"

# Without a sound-session daemon to ask, the take is as before, and nothing is said of it.
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no_bus" e2e_start "$prefix/bin/tapvox" quiet.mp3
e2e_window Tapvox >/dev/null || { echo "the window did not show"; exit 1; }
xdotool key Tab space
t_rec=$(now)
sleep 2
xdotool key Escape
t_end=$(now)
e2e_wait_exit "$app" 10
[ "$app_rc" -eq 0 ] || { echo "without logind: tapvox ended with $app_rc"; rc=1; }
if [ -s "$work/stderr" ]; then echo "without logind, the recorder said:"; cat "$work/stderr"; rc=1; fi
echo -n "without logind: "
python3 "$here/mp3_check.py" quiet.mp3 "$(python3 -c "import sys; print(float(sys.argv[2]) - \
float(sys.argv[1]))" "$t_rec" "$t_end")" 0.6 "$tone_hz" || rc=1
exit $rc
