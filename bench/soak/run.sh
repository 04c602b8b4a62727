#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Soak: the installed recorder records SECONDS (default 600) of a tone from a private sound
# server while every core is kept busy, and the disk stalls for 1 s every 30 s or, with --freeze,
# the recorder's process is stopped (SIGSTOP) for 1 s every 60 s instead. The take must hold
# every second recorded, the tone unbroken, and the window must never show a dropout.
# Prints FIGURE lines (soak_* for the stalls, soak_freeze_* for the freezes); the run itself
# fails only when the recorder does not run to the end.
# Usage: run.sh [--freeze] BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tests/e2e/lib.sh"
tone_hz=440

if [ "${1:-}" != --inner ]; then
  shape=stall
  if [ "${1:-}" = --freeze ]; then shape=freeze; shift; fi
  build=$(cd "$1" && pwd)
  e2e_install "$build"
  trap 'rm -rf "$work"' EXIT
  bash "$root/scripts/with-pulse.sh" --freq "$tone_hz" -- \
    bash "$0" --inner "$work" "$build" "${2:-600}" "$shape"
  exit $?
fi

e2e_begin_inner "$2"
build=$3
seconds=$4
shape=$5
cd "$work/run"

# Every core busy for the whole take, at the recorder's own priority.
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  e2e_pids+=($!)
done

if [ "$shape" = stall ]; then
  faults=(env LD_PRELOAD="$build/bin/libtapvox_write_stall.so" STALL_PERIOD=30 STALL_SECONDS=1
    STALL_LOG="$work/stalls.log")
  figure=soak
else
  faults=()
  figure=soak_freeze
fi
e2e_start "${faults[@]}" /usr/bin/time -f '%U %S %M' -o "$work/tapvox.time" "$prefix/bin/tapvox"
wid=$(e2e_window Tapvox) || { echo "the window did not show"; cat "$work/stderr"; exit 1; }
xdotool key Tab space
t_rec=$(now)
recorder=$(pgrep -P "$app" -x tapvox) || { echo "no recorder process under $app"; exit 1; }

# The recorder itself, not the time(1) that waits for it, is stopped for a second each minute;
# however this script ends, the recorder is left running.
freezer=""
if [ "$shape" = freeze ]; then
  (
    while sleep 59; do
      kill -STOP "$recorder" 2>/dev/null || break
      sleep 1
      kill -CONT "$recorder"
      python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" \
        "$t_rec" "$(now)" >>"$work/freezes.log"
    done
  ) &
  freezer=$!
  trap 'kill "$freezer" 2>/dev/null || true; kill -CONT "$recorder" 2>/dev/null || true
    e2e_cleanup' EXIT
fi
# The caption is looked at every second; any caption but "Tapvox" shows a dropout.
captions_shown=0
end=$(python3 -c "import sys; print(float(sys.argv[1]) + float(sys.argv[2]))" "$t_rec" "$seconds")
while python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < float(sys.argv[2]) else 1)" \
    "$(now)" "$end"; do
  if ! kill -0 "$recorder" 2>/dev/null; then
    into=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" \
      "$t_rec" "$(now)")
    echo "the recorder ended $into s into the take"
    e2e_wait_exit "$app" 10
    echo "exit code $app_rc; time(1): $(tr '\n' ' ' <"$work/tapvox.time"); stderr:"
    cat "$work/stderr"
    exit 1
  fi
  caption=$(xdotool getwindowname "$wid" 2>/dev/null || echo gone)
  [ "$caption" = Tapvox ] || { captions_shown=$((captions_shown + 1)); echo "caption: $caption"; }
  sleep 1
done
if [ -n "$freezer" ]; then
  kill "$freezer" 2>/dev/null || true
  wait "$freezer" 2>/dev/null || true
  kill -CONT "$recorder" 2>/dev/null || true
fi
xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key Escape
t_end=$(now)
e2e_wait_exit "$app" 60
[ "$app_rc" -eq 0 ] || { echo "tapvox ended with $app_rc"; cat "$work/stderr"; exit 1; }

recorded=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{b-a:.3f}')" "$t_rec" "$t_end")
line=$(python3 "$root/tests/e2e/take_check.py" outfile.mp3 "$tone_hz")
echo "take: $line"
eval "$(echo "$line" | awk '{ for (i = 1; i < NF; i += 2) printf "take_%s=%s\n", $i, $(i + 1) }')"
dropout_lines=$(grep -c dropout "$work/stderr" || true)
read -r cpu rss < <(awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/tapvox.time")
lost=$(python3 -c "import sys; a,b=map(float,sys.argv[1:]); print(f'{max(0.0, a-b):.3f}')" \
  "$recorded" "$take_decoded")

[ ! -s "$work/freezes.log" ] || echo "freezes ended at (s into the take):" $(<"$work/freezes.log")
grep dropout "$work/stderr" || true

echo "FIGURE ${figure}_recorded_s $recorded -"
echo "FIGURE ${figure}_decoded_s $take_decoded -"
echo "FIGURE ${figure}_lost_s $lost <=0.1"
echo "FIGURE ${figure}_tone_gaps $take_gaps <=0"
echo "FIGURE ${figure}_dropouts_on_stderr $dropout_lines <=0"
echo "FIGURE ${figure}_dropout_captions $captions_shown <=0"
if [ "$shape" = stall ]; then
  stalls=$(wc -l 2>/dev/null <"$work/stalls.log" || echo 0)
  echo "FIGURE soak_write_stalls $stalls >=$(( ${seconds%.*} / 30 - 1 ))"
else
  freezes=$(wc -l 2>/dev/null <"$work/freezes.log" || echo 0)
  echo "FIGURE soak_freeze_freezes $freezes >=$(( ${seconds%.*} / 60 - 1 ))"
fi
echo "FIGURE ${figure}_tapvox_cpu_s $cpu -"
echo "FIGURE ${figure}_tapvox_max_rss_kib $rss -"
