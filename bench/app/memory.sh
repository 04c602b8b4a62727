#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The start and memory figures of bench/app/run.sh alone, with where the memory goes. Against a
# private sound server under Xvfb, the tone of run.sh played at 20 ms of latency:
#   - start: exec to window shown, the recorder (and BASELINE_BUILD's) and a bare Qt 6 dialog
#     started alternately 15 times, medians compared (target <= 1.1x);
#   - peak RSS (VmHWM) of the recorder recording for SETTLE + SECONDS and of its window left idle as
#     long, each over a bare Qt dialog's shown as long (target while recording <= 4.5 MiB), ROUNDS
#     rounds in rotating order, medians with their spread;
#   - the resident memory of the last round's recording and idle window beside the bare dialog's,
#     mapping by mapping (/proc/PID/smaps: Rss, Private_Dirty, Anonymous per file, the heap, the
#     rest of the anonymous memory).
# Prints figures and never fails on a missed target.
# Usage: memory.sh BUILD_DIR [SECONDS=20] [ROUNDS=5] [BASELINE_BUILD] [SETTLE=2]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

source "$here/lib.sh" "$0" "$@"
play_tone 20
bare=$build/bin/tapvox_bare_dialog
declare -A bin=([new]=$build/bin/tapvox)
recorders=(new)
[ -z "$baseline" ] || { bin[base]=$baseline/bin/tapvox; recorders+=(base); }
loads=("$(cut -d' ' -f1 /proc/loadavg)")

verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

# ---- start ------------------------------------------------------------------------------------
declare -A starts=()
for _ in $(seq 15); do
  for who in "${recorders[@]}" bare; do
    t0=$(ns)
    if [ "$who" = bare ]; then "$bare" 2>"$work/stderr" & else "${bin[$who]}" 2>"$work/stderr" & fi
    pid=$!
    name=Tapvox
    [ "$who" != bare ] || name='Bare dialog'
    starts[$who]+="$(shown_after "$name" "$t0") "
    close_window "$name"
    wait "$pid" || true
  done
done

# ---- peak RSS -----------------------------------------------------------------------------------
# One subject: its VmHWM (KiB) after SETTLE + SECONDS goes to $work/NAME.hwm, its smaps to
# $work/NAME.smaps.
measure() {
  local who=$1 mode=$2 name=$1.$2 pid
  rm -f outfile.mp3
  if [ "$who" = bare ]; then
    "$bare" 2>"$work/stderr" &
    pid=$!
    e2e_window 'Bare dialog' >/dev/null
  else
    "${bin[$who]}" 2>"$work/stderr" &
    pid=$!
    e2e_window Tapvox >/dev/null
    [ "$mode" != rec ] || xdotool key Tab space
  fi
  sleep "$(awk -v a="$settle" -v b="$seconds" 'BEGIN { print a + b }')"
  awk '/^VmHWM/ { print $2 }' /proc/"$pid"/status >>"$work/$name.hwm"
  cp /proc/"$pid"/smaps "$work/$name.smaps"
  if [ "$who" = bare ]; then
    close_window 'Bare dialog'
  else
    xdotool key Escape
    [ "$mode" != rec ] || end_take "$pid"
  fi
  wait "$pid" || true
}
subjects=(bare.shown)
for who in "${recorders[@]}"; do subjects+=("$who.rec" "$who.idle"); done
for round in $(seq "$rounds"); do
  for s in $(rotated "$round" "${subjects[@]}"); do measure "${s%.*}" "${s#*.}"; done
  loads+=("$(cut -d' ' -f1 /proc/loadavg)")
done

# Per mapping of smaps file $1: "name rss private_dirty anonymous" (KiB), the anonymous mappings
# other than the heap and the stack as one.
by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]"); next }
       /^Rss:/ { r[name] += $2 } /^Private_Dirty:/ { d[name] += $2 } /^Anonymous:/ { a[name] += $2 }
       END { for (n in r) print n, r[n], d[n], a[n] }' "$1" |
    sed "s|^$build/bin/||; s|^${baseline:-$build}/bin/||; s|^tapvox_bare_dialog |tapvox |"
}
# Mapping by mapping, subject $1's smaps beside the bare dialog's, largest difference first.
breakdown() {
  echo "  $1 beside the bare dialog, KiB (rss, private dirty, anonymous; largest difference first):"
  printf '    %-58s %18s %18s %7s\n' mapping "$1" "bare dialog" "rss +"
  join -a1 -a2 -e 0 -o 0,1.2,1.3,1.4,2.2,2.3,2.4 \
    <(by_mapping "$work/$1.smaps" | sort) <(by_mapping "$work/bare.shown.smaps" | sort) |
    awk '{ d = $2 - $5; t += d; if (d != 0) printf "    %-58s %6d %5d %5d %6d %5d %5d %+7d\n",
             substr($1, length($1) > 58 ? length($1) - 57 : 1), $2, $3, $4, $5, $6, $7, d }
         END { printf "    %-58s %49s %+7d\n", "all", "", t }' | sort -k8,8gr
}

echo
echo "start (exec to window shown, 15 alternated starts, us: median, spread):"
bare_start=$(median ${starts[bare]})
printf '  %-10s %8s (%s)\n' "bare" "$bare_start" "$(spread ${starts[bare]})"
for who in "${recorders[@]}"; do
  printf '  %-10s %8s (%s)  %.2fx\n' "$who" "$(median ${starts[$who]})" "$(spread ${starts[$who]})" \
    "$(awk -v a="$(median ${starts[$who]})" -v b="$bare_start" 'BEGIN { print a / b }')"
done
bare_hwm=$(median $(cat "$work/bare.shown.hwm"))
echo "peak rss (VmHWM after $settle + $seconds s, medians of $rounds rotated rounds, MiB over the bare dialog's $(mib "$bare_hwm") MiB, spread):"
for who in "${recorders[@]}"; do
  for mode in rec idle; do
    over=$(for k in $(cat "$work/$who.$mode.hwm"); do awk -v k="$k" -v b="$bare_hwm" 'BEGIN { printf "%.2f\n", (k - b) / 1024 }'; done)
    printf '  %-10s %-10s %6s MiB (%s)\n' "$who" "$mode" "$(median $over)" "$(spread $over)"
  done
done
for who in "${recorders[@]}"; do breakdown "$who.rec"; breakdown "$who.idle"; done
echo "  (load average, 1 min, at the start and after each round: ${loads[*]}; sound server: $WITH_PULSE_SERVER)"
new_start=$(awk -v a="$(median ${starts[new]})" -v b="$bare_start" 'BEGIN { printf "%.2f", a / b }')
new_rss=$(median $(for k in $(cat "$work/new.rec.hwm"); do awk -v k="$k" -v b="$bare_hwm" 'BEGIN { printf "%.2f\n", (k - b) / 1024 }'; done))
echo "  window shown / bare dialog: $new_start, target <=1.1: $(verdict "$new_start" 1.1)"
echo "  peak rss recording over the bare dialog: $new_rss MiB, target <=4.5: $(verdict "$new_rss" 4.5)"
echo "FIGURE app.start_ratio_vs_bare_dialog $new_start <=1.1"
echo "FIGURE app.rss_over_bare_dialog_mib $new_rss <=4.5"
