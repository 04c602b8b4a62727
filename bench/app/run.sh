#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of the real binary against a private PulseAudio server under Xvfb. Prints figures
# beside their targets and never fails on a missed target:
#   - start: exec to window shown, the recorder and a bare Qt 6 dialog (label and two buttons)
#     started alternately, medians compared (target <= 1.1x);
#   - recording SECONDS with meter and panel following every block, alternated with
#     `arecord | lame` recording the same server for the same time: whole-process CPU (target
#     <= 1.0x the pair), its user and system time (system target <= 0.05 s per 20 s), peak RSS
#     (target <= 30 MiB), and per thread CPU and voluntary/involuntary context switches over the
#     recording (everything but the capture and device threads: target <= 0.1 s per 20 s);
#   - the window left idle for SECONDS: CPU per thread (whole process target <= 0.01 s per 20 s).
# The server plays a 440 Hz tone whose loudness swings three times a second (-6 dB to about
# -26 dB), so that the meter's bars move on every block, as with speech or music, rather than
# standing still as on a steady tone. Medians over ROUNDS alternated rounds. Threads are named by
# what they run: the main thread is the UI thread, libpulse's "threaded-ml" the device thread, the
# recorder's own thread that exists before Rec the refresh thread, and of those that Rec starts
# the busiest is the capture thread (it encodes); any other is listed as "rec worker". Qt's own
# threads keep their names.
# Usage: run.sh BUILD_DIR [SECONDS=20] [ROUNDS=3]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" != --inner ]; then
  build=$(cd "$1" && pwd)
  bash "$root/scripts/with-pulse.sh" --no-tone -- bash "$0" --inner "$build" "${2:-20}" "${3:-3}"
  exit $?
fi

build=$2
seconds=$3
rounds=$4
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
pacat --playback --device=tapvox_null --format=s16le --rate=44100 --channels=2 \
  --latency-msec=50 --client-name=tone --stream-name=tone <"$work/tone" &
e2e_pids+=($!)
for _ in $(seq 200); do [ -z "$(pactl list short sink-inputs)" ] || break; sleep 0.05; done
[ -n "$(pactl list short sink-inputs)" ] || { echo "bench/app: the tone did not start" >&2; exit 1; }
mkdir -p "$work/run"
cd "$work/run"
tapvox=$build/bin/tapvox
bare=$build/bin/tapvox_bare_dialog
ticks=$(getconf CLK_TCK)

ns() { date +%s%N; }
# Median of the numbers given as arguments (the lower middle one for an even count).
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "met" or "MISSED" for value <= limit.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'; }

# One line per thread of process $1: tid, name, run time (ns, schedstat), user and system ticks,
# voluntary and involuntary switches.
snapshot() {
  local pid=$1 dir tid comm run stat vol invol
  for dir in /proc/"$pid"/task/*; do
    tid=${dir##*/}
    comm=$(tr ' ' '_' <"$dir/comm" 2>/dev/null) || continue
    read -r run _ <"$dir/schedstat" 2>/dev/null || continue
    stat=$(sed 's/.*) //' "$dir/stat" 2>/dev/null) || continue
    vol=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$dir/status" 2>/dev/null) || continue
    invol=$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$dir/status" 2>/dev/null) || continue
    echo "$tid $comm $run $(echo "$stat" | awk '{ print $12, $13 }') $vol $invol"
  done
}

# Per thread deltas from snapshot $2 to $3 of process $1 over $4 seconds, scaled to 20 s:
# "label cpu_s user_s system_s voluntary involuntary". $5 lists the tids that existed before Rec
# (empty for the idle window).
deltas() {
  awk -v pid="$1" -v span="$4" -v before="$5" -v hz="$ticks" '
    BEGIN { n = split(before, b, " "); for (i = 1; i <= n; i++) old[b[i]] = 1; k = 20 / span }
    FNR == NR { run[$1] = $3; ut[$1] = $4; st[$1] = $5; vo[$1] = $6; iv[$1] = $7; next }
    ($1 in run) {
      cpu = ($3 - run[$1]) / 1e9 * k
      u = ($4 - ut[$1]) / hz * k; s = ($5 - st[$1]) / hz * k
      v = ($6 - vo[$1]) * k; c = ($7 - iv[$1]) * k
      if ($1 == pid) label = "UI"
      else if ($2 == "threaded-ml") label = "device(libpulse)"
      else if ($2 == "tapvox" && ($1 in old || before == "")) label = "refresh"
      else if ($2 == "tapvox") { label = "rec:" $1 }
      else label = $2
      printf "%s %.4f %.3f %.3f %.0f %.0f\n", label, cpu, u, s, v, c
    }' "$2" "$3" |
    # Of the threads Rec started, the busiest is the capture thread.
    sort -k2,2gr | awk '/^rec:/ { $1 = (seen++ ? "rec_worker" : "capture") } { print }'
}

# Sums rows of equal label (two Qt threads of one name, say) within one round's table.
merge_labels() {
  awk '{ c[$1] += $2; u[$1] += $3; s[$1] += $4; v[$1] += $5; i[$1] += $6 }
       END { for (l in c) printf "%s %.4f %.3f %.3f %.0f %.0f\n", l, c[l], u[l], s[l], v[l], i[l] }'
}

# Prints the per-thread table of the round tables in files $@: medians per label and column.
thread_table() {
  local labels label col values
  labels=$(cat "$@" | awk '{ print $1 }' | sort -u)
  printf '    %-22s %9s %9s %9s %9s %9s\n' thread "cpu s" "user s" "sys s" voluntary involunt.
  for label in $labels; do
    printf '    %-22s' "$label"
    for col in 2 3 4 5 6; do
      values=$(cat "$@" | awk -v l="$label" -v c="$col" '$1 == l { print $c }')
      # A round where the thread did not exist counts as 0.
      while [ "$(echo "$values" | wc -l)" -lt $# ]; do values=$(printf '%s\n0' "$values"); done
      # shellcheck disable=SC2086
      printf ' %9s' "$(median $values)"
    done
    echo
  done
}

# Sum of column 2 over the rows whose label is not in $2.. of table file $1.
cpu_without() {
  local file=$1
  shift
  awk -v skip=" $* " 'index(skip, " " $1 " ") == 0 { t += $2 } END { printf "%.4f", t }' "$file"
}

# After a second of settling, snapshots of process $1 into $work/a and $work/b SECONDS apart;
# sets span to the seconds between them.
measure_over() {
  sleep 1
  snapshot "$1" >"$work/a"
  local t0
  t0=$(ns)
  sleep "$seconds"
  snapshot "$1" >"$work/b"
  span=$(awk -v d="$(( $(ns) - t0 ))" 'BEGIN { printf "%.3f", d / 1e9 }')
}

sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }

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

# ---- start ------------------------------------------------------------------------------------
starts=() bare_starts=()
# Fifteen alternated starts: a start takes tens of ms and wanders by several between runs.
for _ in $(seq 15); do
  t0=$(ns)
  "$tapvox" 2>"$work/stderr" &
  pid=$!
  starts+=("$(shown_after Tapvox "$t0")")
  close_window Tapvox
  wait "$pid" || true

  t0=$(ns)
  "$bare" 2>"$work/stderr" &
  pid=$!
  bare_starts+=("$(shown_after 'Bare dialog' "$t0")")
  close_window 'Bare dialog'
  wait "$pid" || true
done
start_us=$(median "${starts[@]}")
bare_us=$(median "${bare_starts[@]}")
start_ratio=$(ratio "$start_us" "$bare_us")

# ---- recording, alternated with arecord | lame -------------------------------------------------
window_syss=() tapvox_cpus=() tapvox_users=() tapvox_syss=() tapvox_rsss=() rest_cpus=()
pipe_cpus=() arecord_cpus=() lame_cpus=() arecord_rsss=() lame_rsss=()
for round in $(seq "$rounds"); do
  # Each round records a new take: Rec would otherwise first ask whether to replace the last one.
  rm -f outfile.mp3
  /usr/bin/time -f '%U %S %M' -o "$work/tapvox.time" "$tapvox" 2>"$work/stderr" &
  timer=$!
  e2e_window Tapvox >/dev/null
  app=$(pgrep -P "$timer" -x tapvox)
  before=$(ls /proc/"$app"/task | tr '\n' ' ')
  xdotool key Tab space
  # The first second holds the stream's set-up; the figures cover the steady recording after it.
  measure_over "$app"
  xdotool key Escape
  end_take "$app"
  wait "$timer"
  deltas "$app" "$work/a" "$work/b" "$span" "$before" | merge_labels >"$work/threads.$round"
  read -r user sys rss <"$work/tapvox.time"
  tapvox_users+=("$user") tapvox_syss+=("$sys") tapvox_rsss+=("$rss")
  tapvox_cpus+=("$(sum "$user" "$sys")")
  rest_cpus+=("$(cpu_without "$work/threads.$round" capture 'device(libpulse)')")
  window_syss+=("$(awk '{ t += $4 } END { printf "%.3f", t }' "$work/threads.$round")")
  tapvox_bytes=$(stat -c %s outfile.mp3)

  # arecord | lame, each process measured on its own.
  /usr/bin/time -f '%U %S %M' -o "$work/arecord.time" \
    arecord -q -D default -t raw -f S16_LE -r 44100 -c 2 -d "$seconds" |
    /usr/bin/time -f '%U %S %M' -o "$work/lame.time" \
    lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 - arecord.mp3
  read -r a_user a_sys a_rss <"$work/arecord.time"
  read -r l_user l_sys l_rss <"$work/lame.time"
  a_cpu=$(sum "$a_user" "$a_sys")
  l_cpu=$(sum "$l_user" "$l_sys")
  arecord_cpus+=("$a_cpu") lame_cpus+=("$l_cpu") arecord_rsss+=("$a_rss") lame_rsss+=("$l_rss")
  pipe_cpus+=("$(sum "$a_cpu" "$l_cpu")")
  echo "round $round: tapvox cpu ${tapvox_cpus[-1]} s (user $user, sys $sys)," \
       "arecord | lame cpu ${pipe_cpus[-1]} s"
done

# ---- the idle window ---------------------------------------------------------------------------
idle_cpus=() idle_files=()
for round in $(seq "$rounds"); do
  /usr/bin/time -f '%U %S %M' -o "$work/idle.time" "$tapvox" 2>"$work/stderr" &
  timer=$!
  e2e_window Tapvox >/dev/null
  app=$(pgrep -P "$timer" -x tapvox)
  measure_over "$app"
  close_window Tapvox
  wait "$timer"
  deltas "$app" "$work/a" "$work/b" "$span" "" | merge_labels >"$work/idle.$round"
  idle_files+=("$work/idle.$round")
  idle_cpus+=("$(cpu_without "$work/idle.$round")")
done

tapvox_cpu=$(median "${tapvox_cpus[@]}")
tapvox_user=$(median "${tapvox_users[@]}")
tapvox_sys=$(median "${tapvox_syss[@]}")
tapvox_rss=$(median "${tapvox_rsss[@]}")
rest_cpu=$(median "${rest_cpus[@]}")
idle_cpu=$(median "${idle_cpus[@]}")
pipe_cpu=$(median "${pipe_cpus[@]}")
arecord_cpu=$(median "${arecord_cpus[@]}")
lame_cpu=$(median "${lame_cpus[@]}")
arecord_rss=$(median "${arecord_rsss[@]}")
lame_rss=$(median "${lame_rsss[@]}")
per20() { awk -v v="$1" -v s="$seconds" 'BEGIN { printf "%.3f", v * 20 / s }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
cpu_ratio=$(ratio "$tapvox_cpu" "$pipe_cpu")
sys20=$(per20 "$tapvox_sys")
window_sys=$(median "${window_syss[@]}")
rss_mib=$(mib "$tapvox_rss")

echo "recording $seconds s, 44.1 kHz stereo, 128 kbps; medians of $rounds alternated rounds:"
printf '  %-26s %7.3f s cpu (user %s, system %s), peak rss %s MiB, %d bytes written\n' \
  tapvox "$tapvox_cpu" "$tapvox_user" "$tapvox_sys" "$rss_mib" "$tapvox_bytes"
printf '  %-26s %7.3f s cpu (arecord %s, lame %s), peak rss %s + %s MiB\n' \
  'arecord | lame' "$pipe_cpu" "$arecord_cpu" "$lame_cpu" "$(mib "$arecord_rss")" \
  "$(mib "$lame_rss")"
echo "  per thread over $seconds s of recording, scaled to 20 s (medians):"
thread_table "$work"/threads.*
echo "  idle window per thread over $seconds s, scaled to 20 s (medians):"
thread_table "${idle_files[@]}"
echo "targets:"
printf '  %-52s %8s  target <= 1.00  %s\n' 'recording cpu / (arecord | lame)' "$cpu_ratio" \
  "$(verdict "$cpu_ratio" 1.0)"
printf '  %-52s %8s  target <= 0.100 %s\n' 'all but capture and device threads, s per 20 s' \
  "$rest_cpu" "$(verdict "$rest_cpu" 0.1)"
printf '  %-52s %8s  target <= 0.050 %s\n' 'system time of the process, s per 20 s' "$sys20" \
  "$(verdict "$sys20" 0.05)"
printf '  %-52s %8s  (ticks)\n' '  of that while recording, s per 20 s' "$window_sys"
printf '  %-52s %8s  target <= 0.010 %s\n' 'idle window, s per 20 s' "$idle_cpu" \
  "$(verdict "$idle_cpu" 0.01)"
printf '  %-52s %8s  target <= 1.10  %s\n' \
  "window shown: $(( start_us / 1000 )) ms vs bare Qt dialog $(( bare_us / 1000 )) ms" \
  "$start_ratio" "$(verdict "$start_ratio" 1.1)"
printf '  %-52s %8s  target <= 30.0  %s\n' 'peak rss while recording, MiB' "$rss_mib" \
  "$(verdict "$rss_mib" 30)"
echo "  (start runs, us: tapvox ${starts[*]}; bare dialog ${bare_starts[*]})"
# The lines scripts/bench.sh collects: name, value, target.
echo "FIGURE app.recording_cpu_ratio_vs_arecord_lame $cpu_ratio <=1.0"
echo "FIGURE app.rest_cpu_s_per_20s $rest_cpu <=0.1"
echo "FIGURE app.system_s_per_20s $sys20 <=0.05"
echo "FIGURE app.idle_cpu_s_per_20s $idle_cpu <=0.01"
echo "FIGURE app.start_ratio_vs_bare_dialog $start_ratio <=1.1"
echo "FIGURE app.peak_rss_mib $rss_mib <=30"
