# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the bench/app scripts, sourced with $root set as `source lib.sh "$0" "$@"` where the
# script's arguments are BUILD_DIR [SECONDS=20] [ROUNDS=5] [BASELINE_BUILD] [SETTLE=2]. Called so,
# it runs the script again under a private sound server and exits with its status; in that inner
# run it sets build, seconds, rounds, baseline and settle, starts a private X server and the tone on
# fd 7 that play_tone plays into the null sink, and defines the helpers below. Makes $work and
# $work/run and enters the latter; everything started is stopped on EXIT.
bench_script=$1
shift
if [ "${1:-}" != --inner ]; then
  build=$(cd "$1" && pwd)
  baseline=""
  [ -z "${4:-}" ] || baseline=$(cd "$4" && pwd)
  bash "$root/scripts/with-pulse.sh" --no-tone -- \
    bash "$bench_script" --inner "$build" "${2:-20}" "${3:-5}" "$baseline" "${5:-2}"
  exit $?
fi
build=$2
seconds=$3
rounds=$4
baseline=${5:-}
settle=${6:-2}

source "$root/tests/e2e/lib.sh"
work=$(mktemp -d)
tone_pid=""
# sox outlives a SIGTERM while it writes into the fifo, so it is killed outright.
trap '[ -z "$tone_pid" ] || kill -9 "$tone_pid" 2>/dev/null; e2e_cleanup; rm -rf "$work"' EXIT
e2e_start_xvfb
mkfifo "$work/tone"
sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 -L "$work/tone" synth 86400 sine 440 vol 0.5 \
  tremolo 3 90 &
tone_pid=$!
exec 7<>"$work/tone"
player=""
mkdir -p "$work/run"
cd "$work/run"

# Plays the tone into the null sink at $1 ms of latency, in place of the one playing.
play_tone() {
  [ -z "$player" ] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null || true; }
  pacat --playback --device=tapvox_null --format=s16le --rate=44100 --channels=2 \
    --latency-msec="$1" --client-name=tone --stream-name=tone <&7 &
  player=$!
  e2e_pids+=("$player")
  for _ in $(seq 200); do [ -z "$(pactl list short sink-inputs)" ] || break; sleep 0.05; done
  [ -n "$(pactl list short sink-inputs)" ] || { echo "bench/app: the tone did not start" >&2; exit 1; }
  sleep 0.5
}

ns() { date +%s%N; }
# Median of the numbers given as arguments (the lower middle one for an even count).
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
# The items after $1, one a line, in round $1's order: each round starts one item later than the
# round before, so that the machine's load falls on all alike.
rotated() {
  local round=$1 i
  shift
  for i in $(seq 0 $(($# - 1))); do
    local at=$(( (i + round - 1) % $# + 1 ))
    echo "${!at}"
  done
}
# "LOW..HIGH" of the numbers given.
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo ".." hi }'; }

# Waits until a visible window named exactly $1 exists; prints the microseconds since $2 (ns).
# A window that never comes (the program failed to start) ends the benchmark instead of hanging it.
shown_after() {
  until xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
    [ "$(ns)" -lt $(( $2 + 20000000000 )) ] || { echo "bench/app: no window '$1' in 20 s" >&2; exit 1; }
  done
  echo $(( ($(ns) - $2) / 1000 ))
}

# Waits for the recorder $1 to end after its take; a take that lost audio tells so in a box at its
# end, which is acknowledged and reported, since the round then measured a take with dropouts.
end_take() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || return 0
    if xdotool search --onlyvisible --name '^tapvox$' >/dev/null 2>&1; then
      echo "bench/app: the take lost audio:" >&2
      cat "$work/stderr" >&2
      xdotool key Return
    fi
    sleep 0.1
  done
}

close_window() {
  xdotool search --onlyvisible --name "^$1\$" windowfocus --sync >/dev/null 2>&1 || true
  xdotool key Escape
}
