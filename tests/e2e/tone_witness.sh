#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tone check's witness: a take whose tone is bent is put beside the server's recording of the
# same time, and the check says whose recording bent it: the take's alone when the server's holds
# the tone, the server's when it bends there too. A take that holds the tone says nothing of it;
# one whose tone is far from the witness's came from another source and gets no verdict.
# Usage: tone_witness.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=44100
export E2E_WITNESS_RATE=$rate
rc=0

# A 2 s take of tone $1 Hz in $work/take.mp3, written 3 s after the witness began.
take() {
  sox -q -n -r "$rate" -c 2 -b 16 "$work/take.wav" synth 2 sine "$1" vol 0.5
  lame --quiet "$work/take.wav" "$work/take.mp3"
  touch -d "@$(python3 -c 'import sys; print(float(sys.argv[1]) + 3)' "$E2E_WITNESS_T0")" \
    "$work/take.mp3"
}
# The server's recording: 4 s of tone $1 Hz.
witness() {
  export E2E_WITNESS_RAW=$work/witness-$1.raw E2E_WITNESS_T0=1700000000
  sox -q -n -t raw -r "$rate" -e signed -b 16 -c 2 -L "$E2E_WITNESS_RAW" synth 4 sine "$1" vol 0.5
}
# The check of a take of $2 Hz beside a witness of $3 Hz: exit code $4, and the line saying $5.
expect() {
  local got=0
  witness "$3"
  take "$2"
  python3 "$here/mp3_check.py" "$work/take.mp3" 2 0.2 440 >"$work/out" || got=$?
  if [ "$got" -eq "$4" ] && { [ -z "$5" ] && ! grep -q parec "$work/out" ||
                                [ -n "$5" ] && grep -qF "$5" "$work/out"; }; then
    echo "$1: $(tail -1 "$work/out")"
  else
    echo "$1: exit code $got (want $4), said:"; cat "$work/out"; rc=1
  fi
}
expect "the take bent the tone" 470 440 1 "the recorder's take bent it"
expect "the server bent the tone" 470 470 1 "the server (or the tone's player) bent the tone"
expect "the tone held" 440 440 0 ""
expect "the take came from another source" 470 1250 1 "the take came from another source"
exit $rc
