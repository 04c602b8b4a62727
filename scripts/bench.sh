#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Tapvox and runs the benchmarks one after another, then prints one table of their figures
# beside their targets.
#
#   scripts/bench.sh [--soak] [ctest args...]
#
#   --soak   also runs the soak benchmarks (long: minutes each), left out by default
#
# A benchmark reports each figure on a line of its output of the form
#   FIGURE <name> <value> <target> [<spread>]
# name without spaces, value a number, target "<=N", ">=N" or "-" when there is none, spread the
# lowest and highest of the rounds the value is the median of ("LOW..HIGH"). Everything
# else a benchmark prints is kept in build/bench.log. Exits 1 when a benchmark failed or printed
# no figure; a figure beside its target is reported, never turned into a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
soak=0
if [ "${1:-}" = --soak ]; then soak=1; shift; fi
bash scripts/build.sh build -DBUILD_TESTING=ON
exclude=()
[ "$soak" -eq 1 ] || exclude=(-E soak)

log=build/bench.log
status=0
# One at a time: each measures CPU time and must not share the machine with another.
ctest --test-dir build -L bench -V -j1 "${exclude[@]}" "$@" >"$log" 2>&1 || status=1

# ctest -V prefixes each line of test N's output with "N: ".
awk '
  /^[0-9]+: FIGURE / { sub(/^[0-9]+: /, ""); print; next }
  /^FIGURE / { print }
' "$log" >build/bench.figures

printf '%-44s %10s %10s  %-6s  %s\n' figure value target "" "rounds"
awk '
  function verdict(value, target,   n) {
    if (target ~ /^<=/) { n = substr(target, 3) + 0; return value <= n ? "met" : "MISSED" }
    if (target ~ /^>=/) { n = substr(target, 3) + 0; return value >= n ? "met" : "MISSED" }
    return ""
  }
  NF >= 3 {
    printf "%-44s %10s %10s  %-6s  %s\n", $2, $3, ($4 == "" ? "-" : $4), verdict($3 + 0, $4), $5
  }
' build/bench.figures
if [ ! -s build/bench.figures ]; then
  echo "no benchmark printed a FIGURE line" >&2
  status=1
fi
grep -a -E '^[[:space:]]*[0-9]+/[0-9]+ Test' "$log" | grep -v ' Passed ' >&2 || true
echo "(full output: $log)"
exit $status
