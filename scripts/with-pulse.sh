#!/usr/bin/env bash
# Runs a command against a private PulseAudio server that plays a known tone.
#
#   scripts/with-pulse.sh [--freq HZ] [--amp A] [--rate HZ] [--no-tone] [--] command [args...]
#
#   --freq HZ   frequency of the sine played into the sink (default 440)
#   --amp A     its peak amplitude as a fraction of full scale, 0 to 1 (default 0.5)
#   --rate HZ   sample rate of the sink and the tone (default 44100)
#   --no-tone   play nothing; the default source then captures silence
#
# The server runs in a fresh runtime directory with one null sink, "tapvox_null", whose monitor is
# the default source, so whatever is recorded from the default device is the tone. The command
# runs with PULSE_SERVER and XDG_RUNTIME_DIR pointing at that server (ALSA's "default" reaches it too,
# through the pulse plugin), and with
#   WITH_PULSE_FREQ, WITH_PULSE_AMP, WITH_PULSE_RATE   the tone's parameters (FREQ and AMP are 0
#                                                      with --no-tone)
#   WITH_PULSE_PID                                     the server's process id
# Server and player are stopped when the command ends, however it ends; the script exits with the
# command's status (or 2 when the server cannot be started). Works as root and as any user, and
# several copies can run at once.
set -euo pipefail

freq=440
amp=0.5
rate=44100
tone=1
while [ $# -gt 0 ]; do
  case "$1" in
    --freq) freq=$2; shift 2 ;;
    --amp) amp=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --no-tone) tone=0; shift ;;
    --) shift; break ;;
    -*) echo "with-pulse.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-pulse.sh [--freq HZ] [--amp A] [--rate HZ] [--no-tone] [--] command [args...]" >&2
  exit 2
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/tapvox-pulse.XXXXXX")
chmod 700 "$runtime"
socket="$runtime/pulse/native"
server_pid=""
player_pids=()

cleanup() {
  local pid
  # The player only makes a tone: no need to let it finish gracefully.
  for pid in "${player_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$server_pid" 2>/dev/null || true
  fi
  for pid in "${player_pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  done
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR="$runtime"
export PULSE_SERVER="unix:$socket"
export PULSE_RUNTIME_PATH="$runtime/pulse"
export PULSE_STATE_PATH="$runtime/state"
export PULSE_COOKIE="$runtime/cookie"
mkdir -p "$runtime/pulse" "$runtime/state"

HOME="$runtime" pulseaudio --daemonize=yes --system=false --disallow-exit --exit-idle-time=-1 \
  --use-pid-file=yes -n --log-target="file:$runtime/server.log" \
  --load="module-null-sink sink_name=tapvox_null rate=$rate channels=2 format=s16le" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
  2>>"$runtime/server.log" || true

for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then break; fi
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "with-pulse.sh: the server did not start" >&2
  cat "$runtime/server.log" >&2 || true
  exit 2
fi
server_pid=$(cat "$runtime/pulse/pid")
pactl set-default-sink tapvox_null
pactl set-default-source tapvox_null.monitor

if [ "$tone" -eq 1 ]; then
  mkfifo "$runtime/tone"
  sox -q -n -t raw -r "$rate" -e signed -b 16 -c 2 -L "$runtime/tone" \
    synth 86400 sine "$freq" vol "$amp" &
  player_pids+=($!)
  disown $!
  pacat --playback --device=tapvox_null --format=s16le --rate="$rate" --channels=2 \
    --latency-msec=50 --client-name=tone --stream-name=tone <"$runtime/tone" &
  player_pids+=($!)
  disown $!
  for _ in $(seq 100); do
    if [ -n "$(pactl list short sink-inputs)" ]; then break; fi
    sleep 0.05
  done
  if [ -z "$(pactl list short sink-inputs)" ]; then
    echo "with-pulse.sh: the tone did not start" >&2
    exit 2
  fi
  export WITH_PULSE_FREQ="$freq" WITH_PULSE_AMP="$amp"
else
  export WITH_PULSE_FREQ=0 WITH_PULSE_AMP=0
fi
export WITH_PULSE_RATE="$rate" WITH_PULSE_PID="$server_pid"

# The null sink renders its first, long block before a recorder's latency applies: wait for the
# monitor to deliver once, so that the command's recordings start at once.
timeout 10 parec --latency-msec=20 --format=s16le --rate="$rate" --channels=2 --raw 2>/dev/null |
  head -c 4096 >/dev/null || true

set +e
"$@"
status=$?
set -e
exit "$status"
