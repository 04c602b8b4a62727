# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the end-to-end scripts (sourced): a private X server, the installed binary, its
# windows. Every function leaves what it starts to e2e_cleanup, which the caller traps on EXIT.

e2e_pids=()

e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# Installs BUILD_DIR into a fresh prefix under $work (made here) and makes $work/run.
e2e_install() {
  work=$(mktemp -d)
  prefix=$work/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null
  mkdir "$work/run"
}

e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The two halves of a script that records from a private sound server. Outer half: installs
# BUILD_DIR ($2) and runs the script ($1) again as "SCRIPT --inner WORK ARGS..." under
# scripts/with-pulse.sh playing a tone of $tone_hz; exits with that run's code.
e2e_rerun_with_pulse() {
  local script=$1 build=$2
  shift 2
  e2e_install "$build"
  trap 'rm -rf "$work"' EXIT
  bash "$e2e_root/scripts/with-pulse.sh" --freq "$tone_hz" -- bash "$script" --inner "$work" "$@"
  exit $?
}

# Inner half: takes WORK ($1) from the outer half, traps e2e_cleanup, starts Xvfb and the
# witness.
e2e_begin_inner() {
  work=$1
  prefix=$work/prefix
  trap e2e_cleanup EXIT
  e2e_start_xvfb
  e2e_start_witness
}

# The start of a script that records from a private sound server, called with the script's own
# arguments: e2e_recording "$0" "$@". The outer run (BUILD_DIR [ARGS...]) goes on as
# e2e_rerun_with_pulse, so the inner run gets "--inner WORK BUILD_DIR [ARGS...]"; the inner run
# goes on as e2e_begin_inner.
e2e_recording() {
  e2e_outer "$@"
  e2e_begin_inner "$3"
}

# As e2e_recording, with the inner run on a session bus of its own (e2e_on_session_bus).
e2e_recording_on_bus() {
  e2e_outer "$@"
  e2e_on_session_bus "$@"
  e2e_begin_inner "$3"
}

# The outer half of e2e_recording: e2e_outer SCRIPT ARGS... runs SCRIPT again under the server and
# exits, unless ARGS are the inner run's.
e2e_outer() {
  local script=$1
  shift
  [ "${1:-}" = --inner ] || e2e_rerun_with_pulse "$script" "$1" "$@"
}

# In the inner run: e2e_on_session_bus SCRIPT --inner WORK BUILD_DIR runs SCRIPT again with
# "--bus" after its arguments under dbus-run-session, so that the AT-SPI bus it starts is its
# own; in that run it returns.
e2e_on_session_bus() {
  [ "${5:-}" = --bus ] || exec dbus-run-session -- bash "$1" --inner "$3" "$4" --bus
}

# Runs a command every 0.05 s until it succeeds, for at most $1 seconds; false when it never did.
e2e_wait_until() {
  local seconds=$1 _
  shift
  for _ in $(seq $(( seconds * 20 ))); do "$@" && return 0; sleep 0.05; done
  return 1
}

# The window's caption ($wid's), empty once it is gone.
e2e_caption() { xdotool getwindowname "$wid" 2>/dev/null || true; }

# Waits at most $2 seconds for the caption to match the pattern $1; prints how long it took.
e2e_wait_caption() {
  local t0 _
  t0=$(now)
  for _ in $(seq $(( ${2%.*} * 100 + 100 ))); do
    if [[ "$(e2e_caption)" == $1 ]]; then
      python3 -c "import sys, time; print(f'{time.time() - float(sys.argv[1]):.2f}')" "$t0"
      return 0
    fi
    sleep 0.01
  done
  return 1
}

# Installs BUILD_DIR ($1) for a script that runs no sound server, traps e2e_cleanup and the
# removal of $work, and starts Xvfb.
e2e_begin_without_server() {
  e2e_install "$1"
  trap 'e2e_cleanup; rm -rf "$work"' EXIT
  e2e_start_xvfb
}

# The server's own recording of the default source for the whole run, beside the recorder's: a
# tone check that fails says from it whose recording bent the tone (witness.py).
e2e_start_witness() {
  export E2E_WITNESS_RAW=$work/witness.raw E2E_WITNESS_RATE=$WITH_PULSE_RATE
  export E2E_WITNESS_T0
  E2E_WITNESS_T0=$(now)
  parec --latency-msec=100 --format=s16le --rate="$WITH_PULSE_RATE" --channels=2 --raw \
    --client-name=witness --stream-name=witness >"$E2E_WITNESS_RAW" 2>/dev/null &
  e2e_pids+=($!)
}

# Starts Xvfb on a free display, exports DISPLAY and keeps its pid in e2e_xvfb. Without -noreset
# the server resets each time its last client leaves, and a client that connects during the reset
# is dropped: a window probe (xdotool) that ends just as the recorder starts made it abort in Qt's
# start-up.
e2e_start_xvfb() {
  Xvfb -displayfd 3 -noreset -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  e2e_xvfb=$!
  e2e_pids+=("$e2e_xvfb")
  e2e_wait_until 10 test -s "$work/display" ||
    { echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(cat "$work/display")"
}

# Starts a program in the background with its stderr in $work/stderr; its pid goes to $app.
e2e_start() {
  "$@" 2>"$work/stderr" &
  app=$!
  e2e_pids+=("$app")
}

# Waits for a visible window whose name is exactly $1 (xdotool's own match ignores case),
# focuses it and prints its id.
e2e_window() {
  local id="" candidate _
  for _ in $(seq 400); do
    for candidate in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
      if [ "$(xdotool getwindowname "$candidate" 2>/dev/null)" = "$1" ]; then
        id=$candidate
        break 2
      fi
    done
    sleep 0.05
  done
  if [ -z "$id" ]; then
    echo "no window named $1; the program's stderr:" >&2
    cat "$work/stderr" >&2 2>/dev/null || true
    return 1
  fi
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id" 2>/dev/null || true
  sleep 0.2
  echo "$id"
}

# Waits at most $2 seconds for $app to end; its exit code goes to $app_rc (255 when it did not).
e2e_wait_exit() {
  app_rc=255
  if timeout "$2" tail -s 0.05 --pid="$1" -f /dev/null; then
    wait "$1" && app_rc=0 || app_rc=$?
  fi
}

# On the session bus of a dbus-run-session: starts the AT-SPI bus and sets what a screen reader
# sets when it starts, so that Qt's bridge connects the program started next.
e2e_start_atspi_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately 2>"$work/launcher.log" &
  e2e_pids+=($!)
  e2e_wait_until 10 e2e_atspi_ready ||
    { echo "the AT-SPI bus did not start"; cat "$work/launcher.log"; return 1; }
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
    variant:boolean:true >/dev/null
}
e2e_atspi_ready() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1
}

# Whether the AT-SPI bus and pyatspi (for Debian's python3) are installed.
e2e_have_atspi() { [ -x /usr/libexec/at-spi-bus-launcher ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; }

now() { date +%s.%N; }

# Whether weston, Qt's Wayland plugin, the AT-SPI bus and pyatspi are installed: a window on
# Wayland is reached from outside only over the AT-SPI bus.
e2e_have_wayland() {
  local plugins
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
  command -v weston >/dev/null && ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 && e2e_have_atspi
}

# Starts weston on backend $1 (headless-backend.so, or x11-backend.so inside $DISPLAY) with a
# 640 x 480 output and a socket in the private runtime directory; the socket's name goes to
# $socket.
e2e_start_weston() {
  socket=tapvox-wayland-$$
  weston --backend="$1" --socket="$socket" --idle-time=0 --width=640 --height=480 \
    2>"$work/weston.log" &
  e2e_pids+=($!)
  e2e_wait_until 10 test -S "$XDG_RUNTIME_DIR/$socket" ||
    { echo "weston did not start"; cat "$work/weston.log"; return 1; }
}
