#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command against a private sound server that plays a known tone.
#
#   scripts/with-pulse.sh [--server auto|pulseaudio|pipewire] [--freq HZ] [--amp A] [--rate HZ]
#                         [--no-tone] [--] command [args...]
#
#   --server S  the private server: a PulseAudio daemon, or PipeWire with WirePlumber and
#               pipewire-pulse on a private session bus. "auto" (the default, or the variable
#               TAPVOX_TEST_SERVER when set) takes PipeWire where the sound server of the user
#               running it is PipeWire (their own pipewire-pulse runs; another user's, or the
#               private one of another run of this script, does not count) or the PulseAudio
#               daemon is missing, PulseAudio otherwise
#   --freq HZ   frequency of the sine played into the sink (default 440)
#   --amp A     its peak amplitude as a fraction of full scale, 0 to 1 (default 0.5)
#   --rate HZ   sample rate of the sink and the tone (default 44100)
#   --no-tone   play nothing; the default source then captures silence
#
# The server runs in a fresh runtime directory with one null sink, "tapvox_null", whose monitor is
# the default source, so whatever is recorded from the default device is the tone. The private
# PipeWire opens no device of the machine. The command runs with PULSE_SERVER and XDG_RUNTIME_DIR
# pointing at that server (ALSA's "default" reaches it too, through the pulse plugin), and with
#   WITH_PULSE_FREQ, WITH_PULSE_AMP, WITH_PULSE_RATE   the tone's parameters (FREQ and AMP are 0
#                                                      with --no-tone)
#   WITH_PULSE_PID                                     the process id of the server libpulse
#                                                      talks to
#   WITH_PULSE_SERVER                                  pulseaudio or pipewire
# Servers and player are stopped when the command ends, however it ends; the script exits with
# the command's status (or 2 when the server cannot be started). Works as root and as any user,
# and several copies can run at once.
set -euo pipefail

server=${TAPVOX_TEST_SERVER:-auto}
freq=440
amp=0.5
rate=44100
tone=1
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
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
  echo "usage: with-pulse.sh [--server auto|pulseaudio|pipewire] [--freq HZ] [--amp A] [--rate HZ] [--no-tone] [--] command [args...]" >&2
  exit 2
fi

# Whether the user's own session runs pipewire-pulse: other users' do not count, nor the private
# servers of this script's other runs.
session_runs_pipewire() {
  local pid environ
  for pid in $(pgrep -u "$(id -u)" -x pipewire-pulse); do
    environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ") || continue
    grep -q '^PIPEWIRE_RUNTIME_DIR=.*/tapvox-pulse\.' <<<"$environ" || return 0
  done
  return 1
}

if [ "$server" = auto ]; then
  if session_runs_pipewire || ! command -v pulseaudio >/dev/null; then
    server=pipewire
  else
    server=pulseaudio
  fi
fi
case "$server" in
  pulseaudio | pipewire) ;;
  *) echo "with-pulse.sh: unknown server $server (auto, pulseaudio, pipewire)" >&2; exit 2 ;;
esac

runtime=$(mktemp -d "${TMPDIR:-/tmp}/tapvox-pulse.XXXXXX")
chmod 700 "$runtime"
socket="$runtime/pulse/native"
server_pid=""
server_pids=()
player_pids=()

cleanup() {
  local pid
  # The player only makes a tone: no need to let it finish gracefully.
  for pid in "${player_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  # The PulseAudio daemon, or pipewire-pulse, wireplumber, pipewire and the session bus, in the
  # order that lets each leave its clients first.
  [ -z "$server_pid" ] || [ "$server" = pipewire ] || server_pids=("$server_pid")
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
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

start_pulseaudio() {
  HOME="$runtime" pulseaudio --daemonize=yes --system=false --disallow-exit --exit-idle-time=-1 \
    --use-pid-file=yes -n --log-target="file:$runtime/server.log" \
    --load="module-null-sink sink_name=tapvox_null rate=$rate channels=2 format=s16le" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    2>>"$runtime/server.log" || true
  wait_for_server || return 1
  server_pid=$(cat "$runtime/pulse/pid")
}

# PipeWire with its session manager and its PulseAudio server, on a session bus of their own, with
# configuration of their own: the graph runs at the tone's rate, and no device, camera or
# Bluetooth monitor starts, so the machine's own sound is left alone.
start_pipewire() {
  local config=$runtime/config
  mkdir -p "$config/pipewire/pipewire.conf.d" "$config/wireplumber/main.lua.d" \
    "$config/wireplumber/bluetooth.lua.d" "$runtime/state" "$runtime/home"
  cat >"$config/pipewire/pipewire.conf.d/90-tapvox.conf" <<CONF
context.properties = {
  default.clock.rate = $rate
  default.clock.allowed-rates = [ $rate ]
}
CONF
  cat >"$config/wireplumber/main.lua.d/60-tapvox.lua" <<'CONF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
CONF
  echo 'bluez_monitor.enabled = false' >"$config/wireplumber/bluetooth.lua.d/60-tapvox.lua"

  dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus" \
    2>>"$runtime/server.log" &
  server_pids=("$!")
  for _ in $(seq 100); do [ -S "$runtime/bus" ] && break; sleep 0.05; done

  # Only the servers see the private bus and configuration; the command keeps its own.
  local env=(env -u PIPEWIRE_REMOTE -u PIPEWIRE_CONFIG_DIR HOME="$runtime/home"
             DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" XDG_CONFIG_HOME="$config"
             XDG_STATE_HOME="$runtime/state" PIPEWIRE_RUNTIME_DIR="$runtime"
             PIPEWIRE_LOG_SYSTEMD=false DISPLAY= WAYLAND_DISPLAY=)
  "${env[@]}" pipewire >>"$runtime/server.log" 2>&1 &
  server_pids=("$!" "${server_pids[@]}")
  for _ in $(seq 100); do [ -S "$runtime/pipewire-0" ] && break; sleep 0.05; done
  "${env[@]}" wireplumber >>"$runtime/server.log" 2>&1 &
  server_pids=("$!" "${server_pids[@]}")
  "${env[@]}" pipewire-pulse >>"$runtime/server.log" 2>&1 &
  server_pid=$!
  server_pids=("$server_pid" "${server_pids[@]}")
  wait_for_server || return 1
  pactl load-module module-null-sink sink_name=tapvox_null rate="$rate" channels=2 \
    format=s16le >/dev/null || return 1
  # The sink is usable once WirePlumber has seen it and keeps the default device.
  for _ in $(seq 100); do
    pactl set-default-sink tapvox_null 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

wait_for_server() {
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  pactl info >/dev/null 2>&1
}

if ! "start_$server"; then
  echo "with-pulse.sh: the $server server did not start" >&2
  cat "$runtime/server.log" >&2 || true
  exit 2
fi
pactl set-default-sink tapvox_null
pactl set-default-source tapvox_null.monitor

if [ "$tone" -eq 1 ]; then
  mkfifo "$runtime/tone"
  sox -q -n -t raw -r "$rate" -e signed -b 16 -c 2 -L "$runtime/tone" \
    synth 86400 sine "$freq" vol "$amp" &
  player_pids+=($!)
  disown $!
  # Under PipeWire the player gets half a second queued, so that a busy machine starving it does
  # not break the tone off; the graph's quantum stays the recorders'. PulseAudio's null sink
  # would render in blocks as long as that, so there it queues 50 ms.
  player_latency=50
  [ "$server" = pipewire ] && player_latency=500
  pacat --playback --device=tapvox_null --format=s16le --rate="$rate" --channels=2 \
    --latency-msec="$player_latency" --client-name=tone --stream-name=tone <"$runtime/tone" &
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
export WITH_PULSE_RATE="$rate" WITH_PULSE_PID="$server_pid" WITH_PULSE_SERVER="$server"

# The null sink renders its first, long block before a recorder's latency applies: wait for the
# monitor to deliver once, so that the command's recordings start at once.
timeout 10 parec --latency-msec=20 --format=s16le --rate="$rate" --channels=2 --raw 2>/dev/null |
  head -c 4096 >/dev/null || true

set +e
"$@"
status=$?
set -e
exit "$status"
