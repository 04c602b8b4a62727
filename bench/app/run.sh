#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of the real binary against a private PulseAudio server under Xvfb. Prints figures
# beside their targets and never fails on a missed target:
#   - start: exec to window shown, the recorder and a bare Qt 6 dialog (label and two buttons)
#     started alternately 15 times, medians compared (target <= 1.1x);
#   - recording with the window shown, the tone played at 20 ms and at 200 ms of latency (the
#     server then hands over audio in packets of that size), alternated in every round with
#     `arecord | lame --nores` and with ffmpeg (pulse input at 44.1 kHz, libmp3lame at 128 kbit/s,
#     reservoir off), all three recording the same server at 44.1 kHz stereo into 128 kbit/s joint
#     stereo without the bit reservoir, at libmp3lame's quality 3 and without ReplayGain analysis
#     (which the lame command line runs by default, at a tenth or more of its CPU), as the
#     recorder does. Every subject is measured over the same steady window: SETTLE seconds after
#     it began recording, SECONDS of CPU time read from /proc/PID/task/*/schedstat (start-up,
#     settling and stop left out), per thread, with its voluntary (wake-ups) and involuntary
#     switches from /proc/PID/task/*/status. Targets against
#     the lame process of the pair: whole process <= 1.20x the pair and <= 0.85x ffmpeg, UI thread
#     <= 0.40x, capture (encoder) thread <= 0.95x, the other threads together (refresh, writer,
#     Qt's) <= 0.10x; the device thread (libpulse's) is shown beside arecord's; peak RSS
#     (VmHWM at the window's end, while recording) within 4.5 MiB of a bare Qt dialog's shown as
#     long;
#   - the window left idle for SECONDS: CPU of the process (target <= 0.05x lame's at 20 ms);
#   - a bare Qt 6 meter (tapvox_bare_meter: one opaque widget painting the rows a moving bar
#     changed straight into the window's backing store and flushing only them, 25 times a second,
#     nothing else) for SECONDS: the floor of the recorder's UI thread through the path its meter
#     takes, at the recorder's showing rate; beside it what that floor is made of, each alone: Qt's
#     event loop woken 25 times a second painting nothing, a bare X client (tapvox_bare_x_meter)
#     putting the same rows into its window, the 25 wake-ups alone; and the writer's floor, a bare
#     writer (tapvox_bare_writer) woken as often as the recorder's capture thread was at each
#     latency, appending 128 kbit/s and syncing once a second as the recorder's writer does; and
#     the capture thread's, the encoder library alone (tapvox_bare_encoder) woken as often. The
#     budgets the targets leave are printed beside: the UI thread's, the other threads', and what
#     1.20x the pair leaves the UI thread once the recorder's other threads are paid for.
# The server plays a 440 Hz tone whose loudness swings three times a second (-6 dB to about
# -26 dB), so that the meter's bars move on every block, as with speech or music. Medians over
# ROUNDS rounds, the subjects' order rotated from round to round so that the machine's load falls
# on all alike; each figure comes with its spread (lowest and highest round). Threads are named
# by what they run: the main thread is the UI thread, libpulse's "threaded-ml" the device thread,
# the recorder's own thread that exists before Rec the refresh thread; of those that Rec starts the
# one that writes the file is the writer, the busiest other the capture thread (it encodes), any
# other a "rec_worker". Qt's own threads keep their names; the other programs' threads are named
# program:thread. With BASELINE_BUILD, that build's recorder is measured too, as one more subject
# of every round, and its tables are printed beside. The sound server is scripts/with-pulse.sh's
# choice (TAPVOX_TEST_SERVER picks one): figures of runs on different servers do not compare, as
# the server sets how often every client wakes.
# Usage: run.sh BUILD_DIR [SECONDS=20] [ROUNDS=5] [BASELINE_BUILD] [SETTLE=2]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

source "$here/lib.sh" "$0" "$@"
tapvox=$build/bin/tapvox
bare=$build/bin/tapvox_bare_dialog
bare_meter=$build/bin/tapvox_bare_meter
bare_x_meter=$build/bin/tapvox_bare_x_meter
bare_writer=$build/bin/tapvox_bare_writer
bare_encoder=$build/bin/tapvox_bare_encoder
base_tapvox=""
[ -z "$baseline" ] || base_tapvox=$baseline/bin/tapvox
ticks=$(getconf CLK_TCK)
loads=()
note_load() { loads+=("$(cut -d' ' -f1 /proc/loadavg)"); }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# "met" or "MISSED" for value <= limit; nothing without a limit ("-").
verdict() {
  [ "$2" != - ] || return 0
  awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "MISSED") }'
}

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

# Per thread deltas from snapshot $2 to $3 of the recorder $1 over $4 seconds, scaled to 20 s:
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

# The same for another program $1 (its name) whose snapshots are $2 and $3 over $4 seconds: its
# main thread is labelled $1, any other $1:name.
program_deltas() {
  awk -v prog="$1" -v span="$4" -v hz="$ticks" '
    BEGIN { k = 20 / span }
    FNR == NR { run[$1] = $3; ut[$1] = $4; st[$1] = $5; vo[$1] = $6; iv[$1] = $7; next }
    ($1 in run) {
      label = (FNR == 1 ? prog : prog ":" $2)
      printf "%s %.4f %.3f %.3f %.0f %.0f\n", label, ($3 - run[$1]) / 1e9 * k,
        ($4 - ut[$1]) / hz * k, ($5 - st[$1]) / hz * k, ($6 - vo[$1]) * k, ($7 - iv[$1]) * k
    }' "$2" "$3"
}

# Sums rows of equal label (two Qt threads of one name, say) within one round's table.
merge_labels() {
  awk '{ c[$1] += $2; u[$1] += $3; s[$1] += $4; v[$1] += $5; i[$1] += $6 }
       END { for (l in c) printf "%s %.4f %.3f %.3f %.0f %.0f\n", l, c[l], u[l], s[l], v[l], i[l] }'
}

# Prints the per-thread table of the round tables in files $@: medians per label and column, the
# CPU's spread beside.
thread_table() {
  local labels label col values
  labels=$(cat "$@" | awk '{ print $1 }' | sort -u)
  printf '    %-24s %9s %16s %9s %9s %9s %9s\n' thread "cpu s" "(spread)" "user s" "sys s" \
    voluntary involunt.
  for label in $labels; do
    printf '    %-24s' "$label"
    for col in 2 3 4 5 6; do
      values=$(cat "$@" | awk -v l="$label" -v c="$col" '$1 == l { print $c }')
      # A round where the thread did not exist counts as 0.
      while [ "$(echo "$values" | wc -l)" -lt $# ]; do values=$(printf '%s\n0' "$values"); done
      # shellcheck disable=SC2086
      printf ' %9s' "$(median $values)"
      # shellcheck disable=SC2086
      [ "$col" != 2 ] || printf ' %16s' "($(spread $values))"
    done
    echo
  done
}

# Sum of column 2 of table file $1 over the rows whose label is (with $2 = in) or is not (out)
# one of $3...
cpu_of() {
  local file=$1 how=$2
  shift 2
  awk -v l=" $* " -v how="$how" '(index(l, " " $1 " ") > 0) == (how == "in") { t += $2 }
       END { printf "%.4f", t }' "$file"
}

# After SETTLE seconds, snapshots of process $1 into $work/a and $work/b SECONDS apart; sets span
# to the seconds between them and hwm to the process's peak RSS (KiB) at the end.
measure_over() {
  sleep "$settle"
  snapshot "$1" >"$work/a"
  local t0
  t0=$(ns)
  sleep "$seconds"
  snapshot "$1" >"$work/b"
  span=$(awk -v d="$(( $(ns) - t0 ))" 'BEGIN { printf "%.3f", d / 1e9 }')
  hwm=$(awk '/^VmHWM/ { print $2 }' /proc/"$1"/status)
}

# ---- start ------------------------------------------------------------------------------------
note_load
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

# ---- recording: the recorder(s), arecord | lame --nores and ffmpeg, in rotating order ----------
# Each writes $work/NAME.threads (per thread, scaled to 20 s) and $work/NAME.total (the process's
# CPU over the window scaled to 20 s, its peak RSS in KiB).

# The recorder $1.
record_tapvox() {
  local bin=$1 name=$2 app before
  rm -f outfile.mp3
  "$bin" 2>"$work/stderr" &
  app=$!
  e2e_window Tapvox >/dev/null
  before=$(ls /proc/"$app"/task | tr '\n' ' ')
  xdotool key Tab space
  measure_over "$app"
  xdotool key Escape
  end_take "$app"
  wait "$app" || true
  deltas "$app" "$work/a" "$work/b" "$span" "$before" | merge_labels >"$work/$name.threads"
  echo "$(cpu_of "$work/$name.threads" out) $hwm" >"$work/$name.total"
}

# arecord | lame --nores, both measured over the same window; the pair's table holds both.
record_pair() {
  local name=$1 arec lame t0
  rm -f "$work/pcm"
  mkfifo "$work/pcm"
  # lame warns on stdin that its raw reader may seek: it does not on a pipe.
  lame --quiet --nores --noreplaygain -q 3 -r -s 44.1 --bitwidth 16 --signed --little-endian \
    -m j -b 128 - \
    arecord.mp3 <"$work/pcm" 2>"$work/lame.stderr" &
  lame=$!
  # arecord tells on stderr when the SIGINT that ends it cuts a read short.
  arecord -q -D default -t raw -f S16_LE -r 44100 -c 2 >"$work/pcm" 2>"$work/arecord.stderr" &
  arec=$!
  sleep "$settle"
  snapshot "$arec" >"$work/a"
  snapshot "$lame" >"$work/la"
  t0=$(ns)
  sleep "$seconds"
  snapshot "$arec" >"$work/b"
  snapshot "$lame" >"$work/lb"
  span=$(awk -v d="$(( $(ns) - t0 ))" 'BEGIN { printf "%.3f", d / 1e9 }')
  kill -INT "$arec"
  wait "$arec" || true
  wait "$lame" || true
  { program_deltas arecord "$work/a" "$work/b" "$span"
    program_deltas lame "$work/la" "$work/lb" "$span"; } | merge_labels >"$work/$name.threads"
  echo "$(cpu_of "$work/$name.threads" out) 0" >"$work/$name.total"
}

record_ffmpeg() {
  local name=$1 ff
  ffmpeg -nostdin -loglevel error -f pulse -sample_rate 44100 -channels 2 -i default \
    -c:a libmp3lame -b:a 128k -joint_stereo 1 -compression_level 3 -reservoir 0 -y ffmpeg.mp3 &
  ff=$!
  measure_over "$ff"
  kill -INT "$ff"
  wait "$ff" || true
  program_deltas ffmpeg "$work/a" "$work/b" "$span" | merge_labels >"$work/$name.threads"
  echo "$(cpu_of "$work/$name.threads" out) $hwm" >"$work/$name.total"
}

# The subjects measured in every round: "new", given "base", "pair" and "ffmpeg".
subjects=(new)
[ -z "$base_tapvox" ] || subjects+=(base)
subjects+=(pair ffmpeg)
record() {
  case "$1" in
    new) record_tapvox "$tapvox" "$2" ;;
    base) record_tapvox "$base_tapvox" "$2" ;;
    pair) record_pair "$2" ;;
    ffmpeg) record_ffmpeg "$2" ;;
  esac
}
total() { cut -d' ' -f1 "$work/$1.total"; }

latencies=(20 200)
for round in $(seq "$rounds"); do
  for lat in "${latencies[@]}"; do
    play_tone "$lat"
    note_load
    mapfile -t order < <(rotated "$round" "${subjects[@]}")
    for subject in "${order[@]}"; do
      record "$subject" "$subject.$lat.$round"
    done
    echo "round $round, $lat ms, load $(cut -d' ' -f1-3 /proc/loadavg): $(for x in "${order[@]}"; do
      printf '%s %s s, ' "$x" "$(total "$x.$lat.$round")"; done)"
  done
done
[ -z "$player" ] || { kill "$player" 2>/dev/null; wait "$player" 2>/dev/null || true; }

# ---- the idle window ---------------------------------------------------------------------------
note_load
idle_cpus=() idle_files=()
for round in $(seq "$rounds"); do
  "$tapvox" 2>"$work/stderr" &
  app=$!
  e2e_window Tapvox >/dev/null
  measure_over "$app"
  close_window Tapvox
  wait "$app" || true
  deltas "$app" "$work/a" "$work/b" "$span" "" | merge_labels >"$work/idle.$round"
  idle_files+=("$work/idle.$round")
  idle_cpus+=("$(cpu_of "$work/idle.$round" out)")
done

# The bare dialog's peak RSS, shown as long as the recorder's window is before its window ends.
bare_rsss=()
for round in $(seq "$rounds"); do
  "$bare" 2>"$work/stderr" &
  pid=$!
  shown_after 'Bare dialog' "$(ns)" >/dev/null
  sleep "$(awk -v a="$settle" -v b="$seconds" 'BEGIN { print a + b }')"
  bare_rsss+=("$(awk '/^VmHWM/ { print $2 }' /proc/"$pid"/status)")
  close_window 'Bare dialog'
  wait "$pid" || true
done

# ---- the floors: each part of the recorder's work done alone, at the recorder's rate ----------
# The UI thread's: the bare Qt meter, painted over the socket as the recorder's window is; Qt's
# event loop woken 25 times a second alone; a bare X client painting the same rows; the 25 wake-ups
# alone. The writer's: a bare writer woken as often as the recorder's capture thread woke at each
# latency (it hands on one batch per wake-up). The capture thread's: the encoder library alone,
# woken as often. Rotated from round to round like the recordings.
# The period (us) of the recorder's capture-thread wake-ups at latency $1: medians of the rounds.
capture_period() {
  local wakes
  # shellcheck disable=SC2046
  wakes=$(median $(cat "$work"/new."$1".*.threads | awk '$1 == "capture" { print $5 }'))
  awk -v w="$wakes" 'BEGIN { printf "%d", (w > 0 ? 20e6 / w : 100000) }'
}
declare -A capture_period_us
for lat in "${latencies[@]}"; do capture_period_us[$lat]=$(capture_period "$lat"); done
# The bare encoder's PCM: thirty seconds of the tone the server plays.
sox -q -n -t raw -r 44100 -e signed -b 16 -c 2 -L "$work/tone.raw" synth 30 sine 440 vol 0.5 \
  tremolo 3 90
floors=(meter qt_wake x_meter wake)
for lat in "${latencies[@]}"; do floors+=("writer$lat" "encoder$lat"); done
# Runs floor $1 for round file $2: measured like the recorder, its threads tabled.
run_floor() {
  local pid window=""
  case "$1" in
    meter) QT_XCB_NO_MITSHM=1 "$bare_meter" 2>"$work/stderr" & window='Bare meter' ;;
    qt_wake) QT_XCB_NO_MITSHM=1 "$bare_meter" --wake-only 2>"$work/stderr" & window='Bare meter' ;;
    x_meter) "$bare_x_meter" 2>"$work/stderr" & window='Bare X meter' ;;
    wake) "$bare_x_meter" --wake-only 2>"$work/stderr" & ;;
    writer*) "$bare_writer" "${capture_period_us[${1#writer}]}" floor.mp3 2>"$work/stderr" & ;;
    encoder*)
      "$bare_encoder" "${capture_period_us[${1#encoder}]}" "$work/tone.raw" 2>"$work/stderr" & ;;
  esac
  pid=$!
  [ -z "$window" ] || e2e_window "$window" >/dev/null
  measure_over "$pid"
  if [ "$window" = 'Bare meter' ]; then close_window "$window"; else kill "$pid"; fi
  wait "$pid" 2>/dev/null || true
  rm -f floor.mp3
  deltas "$pid" "$work/a" "$work/b" "$span" "" | merge_labels >"$2"
}
for round in $(seq "$rounds"); do
  for floor in $(rotated "$round" "${floors[@]}"); do run_floor "$floor" "$work/floor.$floor.$round"; done
done
note_load

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# Per round of latency $2: the CPU of the threads labelled in $3 (space separated; "*" all) of
# subject $1's tables, one number a line.
per_round() {
  local subject=$1 lat=$2 labels=$3 r
  for r in $(seq "$rounds"); do
    if [ "$labels" = "*" ]; then cpu_of "$work/$subject.$lat.$r.threads" out
    else cpu_of "$work/$subject.$lat.$r.threads" in $labels; fi
    echo
  done
}
# Per round: the ratio of the numbers on line i of files $1 and $2.
ratios() { paste -d' ' "$1" "$2" | awk '{ printf "%.2f\n", ($2 > 0 ? $1 / $2 : 0) }'; }
row() { printf '  %-58s %8s %13s  target %-7s %s\n' "$1" "$2" "($3)" "$4" "$(verdict "$2" "${4#<=}")"; }

idle_cpu=$(median "${idle_cpus[@]}")
bare_rss=$(median "${bare_rsss[@]}")
figures=()
declare -A rec_writer rec_ui rec_other rec_cpu rec_capture lame_at pair_at
echo
for lat in "${latencies[@]}"; do
  for subject in "${subjects[@]}"; do
    per_round "$subject" "$lat" "*" >"$work/$subject.$lat.cpu"
  done
  per_round pair "$lat" lame >"$work/lame.$lat.cpu"
  per_round pair "$lat" arecord:threaded-ml >"$work/arecord_device.$lat.cpu"
  # shellcheck disable=SC2046
  arecord_device=$(median $(cat "$work/arecord_device.$lat.cpu"))
  # shellcheck disable=SC2046
  pipe_cpu=$(median $(cat "$work/pair.$lat.cpu"))
  # shellcheck disable=SC2046
  lame_cpu=$(median $(cat "$work/lame.$lat.cpu"))
  # shellcheck disable=SC2046
  ffmpeg_cpu=$(median $(cat "$work/ffmpeg.$lat.cpu"))
  echo "recording at $lat ms of latency, 44.1 kHz stereo, 128 kbit/s without the bit reservoir;"
  echo "CPU over $seconds s after $settle s of settling, scaled to 20 s, medians of $rounds rotated rounds (spread):"
  # shellcheck disable=SC2046
  printf '  %-26s %7.3f s cpu (%s), of it lame %s s (%s)\n' 'arecord | lame --nores' "$pipe_cpu" \
    "$(spread $(cat "$work/pair.$lat.cpu"))" "$lame_cpu" "$(spread $(cat "$work/lame.$lat.cpu"))"
  echo "  arecord | lame --nores per thread:"
  thread_table "$work"/pair."$lat".*.threads
  # shellcheck disable=SC2046
  printf '  %-26s %7.3f s cpu (%s), peak rss %s MiB\n' ffmpeg "$ffmpeg_cpu" \
    "$(spread $(cat "$work/ffmpeg.$lat.cpu"))" \
    "$(mib "$(median $(cut -d' ' -f2 "$work"/ffmpeg."$lat".*.total))")"
  echo "  ffmpeg per thread:"
  thread_table "$work"/ffmpeg."$lat".*.threads
  for subject in new base; do
    [ -e "$work/$subject.$lat.cpu" ] || continue
    tables=("$work/$subject.$lat".*.threads)
    # shellcheck disable=SC2046
    cpu=$(median $(cat "$work/$subject.$lat.cpu"))
    # shellcheck disable=SC2046
    rss=$(median $(cut -d' ' -f2 "$work/$subject.$lat".*.total))
    # shellcheck disable=SC2046
    printf '  %-26s %7.3f s cpu (%s), peak rss %s MiB (%.2fx arecord | lame, %.2fx ffmpeg)\n' \
      "tapvox ($subject)" "$cpu" "$(spread $(cat "$work/$subject.$lat.cpu"))" "$(mib "$rss")" \
      "$(ratio "$cpu" "$pipe_cpu")" "$(ratio "$cpu" "$ffmpeg_cpu")"
    echo "  tapvox ($subject) per thread:"
    thread_table "${tables[@]}"
    per_round "$subject" "$lat" UI >"$work/ui.cpu"
    per_round "$subject" "$lat" capture >"$work/cap.cpu"
    per_round "$subject" "$lat" "device(libpulse)" >"$work/device.cpu"
    for r in $(seq "$rounds"); do
      cpu_of "$work/$subject.$lat.$r.threads" out UI capture "device(libpulse)"; echo
    done >"$work/other.cpu"
    # shellcheck disable=SC2046
    ui=$(median $(cat "$work/ui.cpu"))
    # shellcheck disable=SC2046
    cap=$(median $(cat "$work/cap.cpu"))
    # shellcheck disable=SC2046
    other=$(median $(cat "$work/other.cpu"))
    # shellcheck disable=SC2046
    device=$(median $(cat "$work/device.cpu"))
    # Figure name, its text, its value (a ratio of medians), the files of the rounds' numerator
    # and denominator (for the spread of the rounds' own ratios), the target.
    set_figure() {
      local range
      # shellcheck disable=SC2046
      range=$(spread $(ratios "$4" "$5"))
      row "$2" "$3" "$range" "$6"
      [ "$subject" = new ] || return 0
      figures+=("FIGURE app.$1_${lat}ms $3 $6 $range")
    }
    echo "  tapvox ($subject) at $lat ms against the lame process ($lame_cpu s per 20 s) and the others:"
    set_figure cpu_vs_arecord_lame 'whole process / (arecord | lame --nores)' \
      "$(ratio "$cpu" "$pipe_cpu")" "$work/$subject.$lat.cpu" "$work/pair.$lat.cpu" '<=1.20'
    set_figure cpu_vs_ffmpeg 'whole process / ffmpeg' \
      "$(ratio "$cpu" "$ffmpeg_cpu")" "$work/$subject.$lat.cpu" "$work/ffmpeg.$lat.cpu" '<=0.85'
    set_figure ui_thread_vs_lame 'UI thread / lame' \
      "$(ratio "$ui" "$lame_cpu")" "$work/ui.cpu" "$work/lame.$lat.cpu" '<=0.40'
    set_figure capture_thread_vs_lame 'capture (encoder) thread / lame' \
      "$(ratio "$cap" "$lame_cpu")" "$work/cap.cpu" "$work/lame.$lat.cpu" '<=0.95'
    set_figure other_threads_vs_lame 'the other threads together / lame' \
      "$(ratio "$other" "$lame_cpu")" "$work/other.cpu" "$work/lame.$lat.cpu" '<=0.10'
    set_figure device_thread_vs_arecord_device 'device thread / arecord'"'"'s libpulse thread' \
      "$(ratio "$device" "$arecord_device")" "$work/device.cpu" "$work/arecord_device.$lat.cpu" '-'
    if [ "$lat" = 20 ] && [ "$subject" = new ]; then
      rss_over=$(awk -v a="$rss" -v b="$bare_rss" 'BEGIN { printf "%.1f", (a - b) / 1024 }')
      # shellcheck disable=SC2046
      rss_spread=$(spread $(cut -d' ' -f2 "$work"/new.20.*.total |
        awk -v b="$bare_rss" '{ printf "%.1f\n", ($1 - b) / 1024 }'))
      idle_ratio=$(ratio "$idle_cpu" "$lame_cpu")
      lame_at20=$lame_cpu
    fi
    if [ "$subject" = new ]; then
      # shellcheck disable=SC2046
      rec_writer[$lat]=$(median $(per_round new "$lat" writer))
      rec_ui[$lat]=$ui rec_other[$lat]=$other rec_cpu[$lat]=$cpu rec_capture[$lat]=$cap
      lame_at[$lat]=$lame_cpu pair_at[$lat]=$pipe_cpu
    fi
  done
  echo
done
start_us=$(median "${starts[@]}")
bare_us=$(median "${bare_starts[@]}")
start_ratio=$(ratio "$start_us" "$bare_us")
echo "  idle window per thread over $seconds s, scaled to 20 s (medians):"
thread_table "${idle_files[@]}"
# Median CPU (s per 20 s) of the main thread of floor $1; its voluntary switches with $2 = wakes.
floor_of() {
  local f col=2
  [ "${2:-}" != wakes ] || col=5
  # shellcheck disable=SC2046
  median $(for f in "$work"/floor."$1".*; do awk -v c="$col" '$1 == "UI" { print $c }' "$f"; done)
}
echo "  bare Qt meter, 25 paints a second, per thread over $seconds s, scaled to 20 s (medians):"
thread_table "$work"/floor.meter.*
echo "  the floors, each alone over $seconds s, scaled to 20 s (medians of $rounds rotated rounds), x lame at 20 ms:"
floor_row() {
  printf '    %-58s %7.4f s %6sx lame\n' "$1" "$2" "$(ratio "$2" "$lame_at20")"
  [ -z "${3:-}" ] || figures+=("FIGURE app.floor_$3_vs_lame $(ratio "$2" "$lame_at20") -")
}
floor_row "bare Qt meter, 25 paints a second (the UI thread's floor)" "$(floor_of meter)"
floor_row "Qt's event loop woken 25 times a second, painting nothing" "$(floor_of qt_wake)" qt_wake
floor_row "bare X client painting the same rows, 25 times a second" "$(floor_of x_meter)" x_meter
floor_row "25 wake-ups a second alone (timerfd and poll)" "$(floor_of wake)" wake
printf '    %-58s %7.4f s\n' "the recorder's UI thread at 20 ms" "${rec_ui[20]}"
printf '    %-58s %7.4f s\n' "UI thread target: 0.40x lame at 20 ms" \
  "$(awk -v l="$lame_at20" 'BEGIN { print 0.40 * l }')"
for lat in "${latencies[@]}"; do
  printf '    %-58s %7.4f s %6s wakes, the recorder'"'"'s capture thread %s s\n' \
    "bare encoder at the capture thread's rate at $lat ms ($(( capture_period_us[$lat] / 1000 )) ms)" \
    "$(floor_of "encoder$lat")" "$(floor_of "encoder$lat" wakes)" "${rec_capture[$lat]}"
  printf '    %-58s %7.4f s\n' "capture thread's target at $lat ms: 0.95x lame" \
    "$(awk -v l="${lame_at[$lat]}" 'BEGIN { print 0.95 * l }')"
  figures+=("FIGURE app.floor_encoder_${lat}ms_vs_lame $(ratio "$(floor_of "encoder$lat")" "${lame_at[$lat]}") -")
  printf '    %-58s %7.4f s %6s wakes, the recorder'"'"'s writer %s s\n' \
    "bare writer at the capture thread's rate at $lat ms" \
    "$(floor_of "writer$lat")" "$(floor_of "writer$lat" wakes)" "${rec_writer[$lat]}"
  printf '    %-58s %7.4f s (the recorder'"'"'s: %s s)\n' \
    "other threads' target at $lat ms: 0.10x lame" \
    "$(awk -v l="${lame_at[$lat]}" 'BEGIN { print 0.10 * l }')" "${rec_other[$lat]}"
  # What 1.20x the pair leaves the UI thread once the recorder's other threads are paid for.
  printf '    %-58s %7.4f s\n' "UI budget at $lat ms: 1.20x the pair less the other threads" \
    "$(awk -v p="${pair_at[$lat]}" -v c="${rec_cpu[$lat]}" -v u="${rec_ui[$lat]}" \
      'BEGIN { print 1.20 * p - (c - u) }')"
  figures+=("FIGURE app.floor_writer_${lat}ms_vs_lame $(ratio "$(floor_of "writer$lat")" "${lame_at[$lat]}") -")
done
meter_ui=$(floor_of meter)
meter_ratio=$(ratio "$meter_ui" "$lame_at20")
echo "targets kept:"
# shellcheck disable=SC2046
row "idle window $idle_cpu s per 20 s / lame's 20 s" "$idle_ratio" \
  "$(spread $(printf '%s\n' "${idle_cpus[@]}" | awk -v l="$lame_at20" '{ printf "%.2f\n", $1 / l }'))" \
  '<=0.05'
row "window shown: $(( start_us / 1000 )) ms vs bare Qt dialog $(( bare_us / 1000 )) ms" \
  "$start_ratio" "$(spread "${starts[@]}") / $(spread "${bare_starts[@]}") us" '<=1.1'
row "peak rss recording over the bare dialog's ($(mib "$bare_rss") MiB), MiB" "$rss_over" \
  "$rss_spread" '<=4.5'
echo "  (start runs, us: tapvox ${starts[*]}; bare dialog ${bare_starts[*]})"
echo "  (load average, 1 min, at each phase: ${loads[*]}; sound server: $WITH_PULSE_SERVER)"
# The lines scripts/bench.sh collects: name, value, target, the rounds' spread.
printf '%s\n' "${figures[@]}"
echo "FIGURE app.bare_meter_ui_vs_lame $meter_ratio -"
echo "FIGURE app.idle_vs_lame $idle_ratio <=0.05"
echo "FIGURE app.start_ratio_vs_bare_dialog $start_ratio <=1.1"
echo "FIGURE app.rss_over_bare_dialog_mib $rss_over <=4.5 $rss_spread"
