#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built binary's command line where no display exists: --help and --version print on stdout
# and exit 0, a usage error prints on stderr and exits 2; none of them opens a window.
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
  "-platform offscreen|2||Usage: tapvox [OPTION]... [FILE]"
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
exit $fail
