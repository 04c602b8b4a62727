#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built binary's command line where no display exists: --help and --version print on stdout
# and exit 0, a usage error prints on stderr and exits 2; none of them opens a window. Qt's own
# options reach Qt: the platform and the style it is told to use.
# Usage: command_line_test.sh TAPVOX_BINARY
set -uo pipefail
bin=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail=0

#      args                   code  stdout has          stderr has
cases=(
  "--help|0|Usage: tapvox [OPTION]... [FILE]|"
  "-h|0|--version|"
  "--version|0|Tapvox |"
  "--bogus|2||tapvox: unrecognized option '--bogus'"
  "--source|2||option '--source' needs a value"
  "-style|2||option '-style' needs a value"
  "one.mp3 two.mp3|2||more than one file name"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args code want_out want_err <<<"$c"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$bin" $args >"$out" 2>"$err"
  got=$?
  what="tapvox $args"
  [ "$got" -eq "$code" ] || { echo "FAILED: $what exited $got, not $code"; cat "$err"; fail=1; }
  if [ -n "$want_out" ]; then
    grep -qF -- "$want_out" "$out" || { echo "FAILED: $what: stdout lacks '$want_out'"; fail=1; }
    [ ! -s "$err" ] || { echo "FAILED: $what wrote on stderr:"; cat "$err"; fail=1; }
  fi
  if [ -n "$want_err" ]; then
    grep -qF -- "$want_err" "$err" || { echo "FAILED: $what: stderr lacks '$want_err'"; cat "$err"; fail=1; }
    [ ! -s "$out" ] || { echo "FAILED: $what wrote on stdout:"; cat "$out"; fail=1; }
  fi
done

# Qt itself answers for its options: a platform it does not have ends it, as Qt ends.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$bin" -platform tapvox_none \
  >"$out" 2>"$err"
grep -qF 'Qt platform plugin "tapvox_none"' "$err" ||
  { echo "FAILED: -platform did not reach Qt:"; cat "$err"; fail=1; }
# Under the platform and style named, the window opens and a signal closes it as the close box.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" -platform offscreen \
  -style tapvox_none -reverse >"$out" 2>"$err" &
pid=$!
for _ in $(seq 100); do grep -q "style override" "$err" && break; sleep 0.05; done
sleep 0.5
kill -TERM "$pid"
wait "$pid"
got=$?
[ "$got" -eq 0 ] || { echo "FAILED: under -platform offscreen, tapvox exited $got"; cat "$err"; fail=1; }
grep -qF "invalid style override 'tapvox_none'" "$err" ||
  { echo "FAILED: -style did not reach Qt:"; cat "$err"; fail=1; }
exit $fail
