#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/with-pulse.sh's automatic choice follows the session of the user who runs it: another
# user's pipewire-pulse, or the private one of another test run, leaves it on PulseAudio; the
# user's own takes it to PipeWire. Stand-ins named pipewire-pulse (a copy of sleep) play the
# servers, and with-pulse.sh runs as two unused users (uids 65533 and 65534), so that nothing the
# machine's real users run decides it. Needs root (to act as other users), setpriv and both
# servers; otherwise exits 77 (skipped).
# Usage: with_pulse_test.sh SOURCE_DIR
set -euo pipefail
src=$1
if [ "$(id -u)" -ne 0 ] || ! command -v pulseaudio >/dev/null || ! command -v pipewire >/dev/null ||
    ! command -v setpriv >/dev/null; then
  echo "skipped: needs root, setpriv, pulseaudio and pipewire"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cp "$(command -v sleep)" "$work/pipewire-pulse"
as() { local uid=$1; shift; exec setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"; }
for uid in 65533 65534; do
  mkdir "$work/$uid"
  chown "$uid:$uid" "$work/$uid"
done

rc=0
# Which server with-pulse.sh chose when run by user $1, as the command it runs sees it.
chosen() {
  (as "$1" env -u TAPVOX_TEST_SERVER HOME="$work/$1" TMPDIR="$work/$1" \
    bash "$src/scripts/with-pulse.sh" --no-tone -- sh -c 'echo "$WITH_PULSE_SERVER"' \
    2>"$work/err") | tail -1 || true
}
expect() {
  local got
  got=$(chosen "$2")
  if [ "$got" = "$3" ]; then
    echo "$1: $got"
  else
    echo "$1: chose '$got', not $3"; cat "$work/err"; rc=1
  fi
}
running() {
  for _ in $(seq 100); do pgrep -u "$1" -x pipewire-pulse >/dev/null && return; sleep 0.05; done
}

(as 65534 "$work/pipewire-pulse" 300) &
pids+=($!)
(as 65533 env PIPEWIRE_RUNTIME_DIR="$work/65533/tapvox-pulse.test" "$work/pipewire-pulse" 300) &
pids+=($!)
running 65534
running 65533
expect "another user's and a test run's pipewire-pulse run" 65533 pulseaudio
expect "the user's own pipewire-pulse runs" 65534 pipewire
exit $rc
