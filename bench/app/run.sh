#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of the real binary against a private PulseAudio server under Xvfb. Prints figures
# beside their targets and never fails on a missed target:
#   - start: exec to window shown, the recorder and a bare Qt 6 dialog (label and two buttons)
#     started alternately, medians compared (target <= 1.1x);
#   - recording SECONDS with the window shown, with the tone played at 20 ms and at 200 ms of
#     latency (the server then hands over audio in packets of that size), alternated in every
#     round with `arecord | lame` and `ffmpeg -f pulse -i default -c:a libmp3lame -b:a 128k`
#     recording the same server for the same time: whole-process CPU against both (targets
#     <= 1.25x the pair, <= 0.75x ffmpeg), per thread CPU and voluntary/involuntary context
#     switches over the recording against the lame process of the pair (UI <= 0.25x, refresh and
#     writer together <= 0.15x, capture <= 1.05x), peak RSS (target <= the bare dialog's + 3 MiB);
#   - the window left idle for SECONDS: CPU of the process (target <= 0.05x lame's CPU over 20 s);
#   - a bare Qt 6 meter (tapvox_bare_meter: one opaque widget repainting the rows a moving bar
#     changed, 30 times a second, nothing else) for SECONDS: the floor of the recorder's UI thread
#     through Qt's portable painting at the recorder's showing rate.
# The server plays a 440 Hz tone whose loudness swings three times a second (-6 dB to about
# -26 dB), so that the meter's bars move on every block, as with speech or music. Medians over
# ROUNDS alternated rounds. Threads are named by what they run: the main thread is the UI thread,
# libpulse's "threaded-ml" the device thread, the recorder's own thread that exists before Rec the
# refresh thread; of those that Rec starts the one that writes the file is the writer, the busiest
# other the capture thread (it encodes), any other a "rec_worker". Qt's own threads keep their
# names. With BASELINE_BUILD, that build's recorder is measured too, alternated in every round, and
# its tables are printed beside.
# Usage: run.sh BUILD_DIR [SECONDS=20] [ROUNDS=5] [BASELINE_BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" != --inner ]; then
  build=$(cd "$1" && pwd)
  baseline=""
  [ -z "${4:-}" ] || baseline=$(cd "$4" && pwd)
  bash "$root/scripts/with-pulse.sh" --no-tone -- \
    bash "$0" --inner "$build" "${2:-20}" "${3:-5}" "$baseline"
  exit $?
fi

build=$2
seconds=$3
rounds=$4
baseline=${5:-}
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
mkdir -p "$work/run"
cd "$work/run"
tapvox=$build/bin/tapvox
bare=$build/bin/tapvox_bare_dialog
bare_meter=$build/bin/tapvox_bare_meter
base_tapvox=""
[ -z "$baseline" ] || base_tapvox=$baseline/bin/tapvox
ticks=$(getconf CLK_TCK)

ns() { date +%s%N; }
# Median of the numbers given as arguments (the lower middle one for an even count).
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "met" or "MISSED" for value <= limit.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'; }

# One line per thread of process $1: tid, name, run time (ns, schedstat), user and system ticks,
# voluntary and involuntary switches, bytes written.
snapshot() {
  local pid=$1 dir tid comm run stat vol invol wchar
  for dir in /proc/"$pid"/task/*; do
    tid=${dir##*/}
    comm=$(tr ' ' '_' <"$dir/comm" 2>/dev/null) || continue
    read -r run _ <"$dir/schedstat" 2>/dev/null || continue
    stat=$(sed 's/.*) //' "$dir/stat" 2>/dev/null) || continue
    vol=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$dir/status" 2>/dev/null) || continue
    invol=$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$dir/status" 2>/dev/null) || continue
    wchar=$(awk '/^wchar/ { print $2 }' "$dir/io" 2>/dev/null) || continue
    echo "$tid $comm $run $(echo "$stat" | awk '{ print $12, $13 }') $vol $invol $wchar"
  done
}

# Per thread deltas from snapshot $2 to $3 of process $1 over $4 seconds, scaled to 20 s:
# "label cpu_s user_s system_s voluntary involuntary". $5 lists the tids that existed before Rec
# (empty for the idle window).
deltas() {
  awk -v pid="$1" -v span="$4" -v before="$5" -v hz="$ticks" '
    BEGIN { n = split(before, b, " "); for (i = 1; i <= n; i++) old[b[i]] = 1; k = 20 / span }
    FNR == NR { run[$1] = $3; ut[$1] = $4; st[$1] = $5; vo[$1] = $6; iv[$1] = $7; wc[$1] = $8; next }
    ($1 in run) {
      cpu = ($3 - run[$1]) / 1e9 * k
      u = ($4 - ut[$1]) / hz * k; s = ($5 - st[$1]) / hz * k
      v = ($6 - vo[$1]) * k; c = ($7 - iv[$1]) * k
      if ($1 == pid) label = "UI"
      else if ($2 == "threaded-ml") label = "device(libpulse)"
      else if ($2 == "tapvox" && ($1 in old || before == "")) label = "refresh"
      else if ($2 == "tapvox") { label = "rec:" $1 }
      else label = $2
      printf "%s %.4f %.3f %.3f %.0f %.0f %.0f\n", label, cpu, u, s, v, c, $8 - wc[$1]
    }' "$2" "$3" |
    # Of the threads Rec started, the one that wrote most is the writer, the busiest other the
    # capture thread.
    sort -k7,7gr | awk '/^rec:/ && !w { $1 = "writer"; w = 1 } { print }' |
    sort -k2,2gr | awk '/^rec:/ { $1 = (seen++ ? "rec_worker" : "capture") } { NF = 6; print }'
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

# ---- recording, alternated with arecord | lame and ffmpeg --------------------------------------
# Records SECONDS with recorder $1 (after a second of settling) into $work/$2.threads (per thread,
# scaled to 20 s) and $work/$2.total (user + system s, peak RSS KiB).
record_with() {
  local bin=$1 name=$2 timer app before user sys rss
  rm -f outfile.mp3
  /usr/bin/time -f '%U %S %M' -o "$work/tapvox.time" "$bin" 2>"$work/stderr" &
  timer=$!
  e2e_window Tapvox >/dev/null
  app=$(pgrep -P "$timer" -x tapvox)
  before=$(ls /proc/"$app"/task | tr '\n' ' ')
  xdotool key Tab space
  measure_over "$app"
  xdotool key Escape
  end_take "$app"
  wait "$timer"
  deltas "$app" "$work/a" "$work/b" "$span" "$before" | merge_labels >"$work/$name.threads"
  read -r user sys rss <"$work/tapvox.time"
  echo "$(sum "$user" "$sys") $rss" >"$work/$name.total"
}

# The recorders to compare, each measured in every round: "new" and, given, "base".
subjects=(new)
[ -z "$base_tapvox" ] || subjects+=(base)
bin_of() { if [ "$1" = new ]; then echo "$tapvox"; else echo "$base_tapvox"; fi; }

latencies=(20 200)
for round in $(seq "$rounds"); do
  for lat in "${latencies[@]}"; do
    play_tone "$lat"
    # Every other round the other recorder goes first.
    order=("${subjects[@]}")
    [ $((round % 2)) -eq 1 ] || order=($(printf '%s\n' "${subjects[@]}" | tac))
    for subject in "${order[@]}"; do
      record_with "$(bin_of "$subject")" "$subject.$lat.$round"
    done

    /usr/bin/time -f '%U %S %M' -o "$work/arecord.time" \
      arecord -q -D default -t raw -f S16_LE -r 44100 -c 2 -d "$seconds" |
      /usr/bin/time -f '%U %S %M' -o "$work/lame.time" \
      lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 - arecord.mp3
    read -r a_user a_sys _ <"$work/arecord.time"
    read -r l_user l_sys _ <"$work/lame.time"
    echo "$(sum "$a_user" "$a_sys") $(sum "$l_user" "$l_sys")" >"$work/pair.$lat.$round"

    /usr/bin/time -f '%U %S %M' -o "$work/ffmpeg.time" \
      ffmpeg -nostdin -loglevel error -f pulse -i default -t "$seconds" -c:a libmp3lame \
      -b:a 128k -y ffmpeg.mp3
    read -r f_user f_sys _ <"$work/ffmpeg.time"
    echo "$(sum "$f_user" "$f_sys")" >"$work/ffmpeg.$lat.$round"
    echo "round $round, $lat ms: $(for x in "${subjects[@]}"; do
      printf '%s %s s, ' "$x" "$(cut -d' ' -f1 "$work/$x.$lat.$round.total")"; done)" \
      "arecord | lame $(awk '{ printf "%.3f", $1 + $2 }' "$work/pair.$lat.$round") s," \
      "ffmpeg $(cat "$work/ffmpeg.$lat.$round") s"
  done
done
[ -z "$player" ] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null || true; }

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

# The bare dialog's peak RSS, shown as long as the recorder's window is during a take.
bare_rsss=()
for round in $(seq "$rounds"); do
  /usr/bin/time -f '%M' -o "$work/bare.time" "$bare" 2>"$work/stderr" &
  timer=$!
  shown_after 'Bare dialog' "$(ns)" >/dev/null
  sleep 1
  close_window 'Bare dialog'
  wait "$timer" || true
  bare_rsss+=("$(tail -1 "$work/bare.time")")
done

# The bare meter, painted over the socket as the recorder's window is.
meter_files=()
for round in $(seq "$rounds"); do
  QT_XCB_NO_MITSHM=1 "$bare_meter" 2>"$work/stderr" &
  pid=$!
  e2e_window 'Bare meter' >/dev/null
  measure_over "$pid"
  close_window 'Bare meter'
  wait "$pid" || true
  deltas "$pid" "$work/a" "$work/b" "$span" "" | merge_labels >"$work/meter.$round"
  meter_files+=("$work/meter.$round")
done

per20() { awk -v v="$1" -v s="$seconds" 'BEGIN { printf "%.3f", v * 20 / s }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
col() { local c=$1; shift; cat "$@" | awk -v c="$c" '{ print $c }'; }
# Median over the round tables $2.. of the CPU of the threads labelled in $1 (space separated).
threads_cpu() {
  local labels=" $1 " f values=()
  shift
  for f in "$@"; do
    values+=("$(awk -v l="$labels" 'index(l, " " $1 " ") { t += $2 } END { printf "%.4f", t }' "$f")")
  done
  median "${values[@]}"
}
row() { printf '  %-60s %8s  target %-7s %s\n' "$1" "$2" "$3" "$(verdict "$2" "${3#<=}")"; }

idle_cpu=$(median "${idle_cpus[@]}")
bare_rss=$(median "${bare_rsss[@]}")
figures=()
echo
for lat in "${latencies[@]}"; do
  # shellcheck disable=SC2046
  pipe_cpu=$(median $(for r in $(seq "$rounds"); do awk '{ printf "%.3f\n", $1 + $2 }' "$work/pair.$lat.$r"; done))
  # shellcheck disable=SC2046
  arecord_cpu=$(median $(for r in $(seq "$rounds"); do cut -d' ' -f1 "$work/pair.$lat.$r"; done))
  # shellcheck disable=SC2046
  lame_cpu=$(median $(for r in $(seq "$rounds"); do cut -d' ' -f2 "$work/pair.$lat.$r"; done))
  # shellcheck disable=SC2046
  ffmpeg_cpu=$(median $(cat "$work"/ffmpeg."$lat".*))
  lame20=$(per20 "$lame_cpu")
  echo "recording $seconds s at $lat ms of latency, 44.1 kHz stereo, 128 kbps; medians of $rounds alternated rounds:"
  printf '  %-26s %7.3f s cpu (arecord %s, lame %s)\n' 'arecord | lame' "$pipe_cpu" "$arecord_cpu" "$lame_cpu"
  printf '  %-26s %7.3f s cpu\n' ffmpeg "$ffmpeg_cpu"
  for subject in "${subjects[@]}"; do
    totals=("$work/$subject.$lat".*.total)
    tables=("$work/$subject.$lat".*.threads)
    # shellcheck disable=SC2046
    cpu=$(median $(col 1 "${totals[@]}"))
    # shellcheck disable=SC2046
    rss=$(median $(col 2 "${totals[@]}"))
    printf '  %-26s %7.3f s cpu, peak rss %s MiB (%.2fx arecord | lame, %.2fx ffmpeg)\n' \
      "tapvox ($subject)" "$cpu" "$(mib "$rss")" "$(ratio "$cpu" "$pipe_cpu")" "$(ratio "$cpu" "$ffmpeg_cpu")"
    echo "  tapvox ($subject) per thread over $seconds s of recording, scaled to 20 s (medians):"
    thread_table "${tables[@]}"
    [ "$subject" = new ] || continue
    ui=$(threads_cpu UI "${tables[@]}")
    rw=$(threads_cpu "refresh writer" "${tables[@]}")
    cap=$(threads_cpu capture "${tables[@]}")
    echo "  targets at $lat ms (lame of the pair: $lame20 s per 20 s):"
    row 'whole process / (arecord | lame)' "$(ratio "$cpu" "$pipe_cpu")" '<=1.25'
    row 'whole process / ffmpeg' "$(ratio "$cpu" "$ffmpeg_cpu")" '<=0.75'
    row 'UI thread / lame' "$(ratio "$ui" "$lame20")" '<=0.25'
    row 'refresh + writer / lame' "$(ratio "$rw" "$lame20")" '<=0.15'
    row 'capture thread / lame' "$(ratio "$cap" "$lame20")" '<=1.05'
    figures+=("FIGURE app.cpu_vs_arecord_lame_${lat}ms $(ratio "$cpu" "$pipe_cpu") <=1.25"
              "FIGURE app.cpu_vs_ffmpeg_${lat}ms $(ratio "$cpu" "$ffmpeg_cpu") <=0.75"
              "FIGURE app.ui_thread_vs_lame_${lat}ms $(ratio "$ui" "$lame20") <=0.25"
              "FIGURE app.refresh_writer_vs_lame_${lat}ms $(ratio "$rw" "$lame20") <=0.15"
              "FIGURE app.capture_thread_vs_lame_${lat}ms $(ratio "$cap" "$lame20") <=1.05")
    if [ "$lat" = 20 ]; then
      rss_over=$(awk -v a="$rss" -v b="$bare_rss" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
      idle_ratio=$(ratio "$idle_cpu" "$lame20")
      lame20_at20=$lame20
    fi
  done
  echo
done
start_us=$(median "${starts[@]}")
bare_us=$(median "${bare_starts[@]}")
start_ratio=$(ratio "$start_us" "$bare_us")
echo "  idle window per thread over $seconds s, scaled to 20 s (medians):"
thread_table "${idle_files[@]}"
echo "  bare Qt meter, 30 paints a second, per thread over $seconds s, scaled to 20 s (medians):"
thread_table "${meter_files[@]}"
meter_ui=$(threads_cpu UI "${meter_files[@]}")
meter_ratio=$(ratio "$meter_ui" "$lame20_at20")
echo "  bare meter's UI thread: $meter_ui s per 20 s, ${meter_ratio}x lame (at 20 ms)"
echo "targets kept:"
row "idle window $idle_cpu s per 20 s / lame's 20 s" "$idle_ratio" '<=0.05'
row "window shown: $(( start_us / 1000 )) ms vs bare Qt dialog $(( bare_us / 1000 )) ms" "$start_ratio" '<=1.1'
row "peak rss recording over the bare dialog's ($(mib "$bare_rss") MiB), MiB" "$rss_over" '<=3'
echo "  (start runs, us: tapvox ${starts[*]}; bare dialog ${bare_starts[*]})"
# The lines scripts/bench.sh collects: name, value, target.
printf '%s\n' "${figures[@]}"
echo "FIGURE app.bare_meter_ui_vs_lame $meter_ratio -"
echo "FIGURE app.idle_vs_lame $idle_ratio <=0.05"
echo "FIGURE app.start_ratio_vs_bare_dialog $start_ratio <=1.1"
echo "FIGURE app.rss_over_bare_dialog_mib $rss_over <=3"
