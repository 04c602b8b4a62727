#!/usr/bin/env bash
# Benchmark: the recorder recording 20 s from a private PulseAudio server (meter and panel
# refreshing every block) beside `arecord | lame` and `ffmpeg -f pulse` recording the same server
# for the same time: CPU time (user + system) and peak memory (max RSS) of each, and the time from
# exec to the recorder's window being shown (median of several starts). The recorder and
# `arecord | lame` record ROUNDS times each, alternately, and their medians are compared, so that
# other load on the machine moves both alike. Prints figures only.
# Usage: run.sh BUILD_DIR [SECONDS] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" != --inner ]; then
  build=$(cd "$1" && pwd)
  bash "$root/scripts/with-pulse.sh" --freq 440 -- bash "$0" --inner "$build" "${2:-20}" "${3:-3}"
  exit $?
fi

build=$2
seconds=$3
rounds=$4
source "$root/tests/e2e/lib.sh"
work=$(mktemp -d)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
e2e_start_xvfb
mkdir -p "$work/run"
cd "$work/run"

# Prints "cpu_seconds max_rss_kib" of a /usr/bin/time -f '%U %S %M' output file.
figures() { awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$1"; }
ns() { date +%s%N; }

# Exec to window shown: xdotool is asked back to back until the window is mapped.
starts=()
for i in 1 2 3 4 5 6 7; do
  t0=$(ns)
  "$build/bin/tapvox" 2>"$work/stderr" &
  pid=$!
  until xdotool search --onlyvisible --name '^Tapvox$' >/dev/null 2>&1; do :; done
  t1=$(ns)
  starts+=($(( (t1 - t0) / 1000 )))
  xdotool search --onlyvisible --name '^Tapvox$' windowfocus --sync >/dev/null 2>&1 || true
  xdotool key Escape
  wait "$pid" || true
done
sorted=$(printf '%s\n' "${starts[@]}" | sort -n)
median_us=$(echo "$sorted" | sed -n 4p)
echo "window shown after exec: median $(( median_us / 1000 )).$(( median_us % 1000 / 100 )) ms" \
     "(runs, us: ${starts[*]})"

# Median of the numbers given as arguments (the lower middle one for an even count).
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

tapvox_cpus=() tapvox_rsss=() pipe_cpus=() arecord_cpus=() lame_cpus=() arecord_rsss=() lame_rsss=()
for round in $(seq "$rounds"); do
  # The recorder: Rec from the keyboard, record, Esc; the whole process is measured.
  /usr/bin/time -f '%U %S %M' -o "$work/tapvox.time" "$build/bin/tapvox" 2>"$work/stderr" &
  app=$!
  wid=$(e2e_window Tapvox)
  xdotool key Tab space
  sleep "$seconds"
  xdotool key Escape
  wait "$app"
  read -r cpu rss < <(figures "$work/tapvox.time")
  tapvox_cpus+=("$cpu") tapvox_rsss+=("$rss")
  tapvox_bytes=$(stat -c %s outfile.mp3)

  # arecord | lame, each process measured on its own.
  /usr/bin/time -f '%U %S %M' -o "$work/arecord.time" \
    arecord -q -D default -t raw -f S16_LE -r 44100 -c 2 -d "$seconds" |
    /usr/bin/time -f '%U %S %M' -o "$work/lame.time" \
    lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 - arecord.mp3
  read -r a_cpu a_rss < <(figures "$work/arecord.time")
  read -r l_cpu l_rss < <(figures "$work/lame.time")
  arecord_cpus+=("$a_cpu") lame_cpus+=("$l_cpu") arecord_rsss+=("$a_rss") lame_rsss+=("$l_rss")
  pipe_cpus+=("$(awk -v a="$a_cpu" -v b="$l_cpu" 'BEGIN { printf "%.3f", a + b }')")
  echo "round $round: tapvox cpu $cpu s, arecord | lame cpu ${pipe_cpus[-1]} s"
done
tapvox_cpu=$(median "${tapvox_cpus[@]}")
tapvox_rss=$(median "${tapvox_rsss[@]}")
pipe_cpu=$(median "${pipe_cpus[@]}")
arecord_cpu=$(median "${arecord_cpus[@]}")
lame_cpu=$(median "${lame_cpus[@]}")
arecord_rss=$(median "${arecord_rsss[@]}")
lame_rss=$(median "${lame_rsss[@]}")

/usr/bin/time -f '%U %S %M' -o "$work/ffmpeg.time" \
  ffmpeg -nostdin -loglevel error -f pulse -i default -t "$seconds" -c:a libmp3lame -b:a 128k \
  ffmpeg.mp3
read -r ffmpeg_cpu ffmpeg_rss < <(figures "$work/ffmpeg.time")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
echo "recording $seconds s, 44.1 kHz stereo, 128 kbps (medians of $rounds rounds; ffmpeg once):"
printf '  %-16s cpu %7.3f s  peak rss %6.1f MiB  (%d bytes written)\n' \
  tapvox "$tapvox_cpu" "$(awk -v k="$tapvox_rss" 'BEGIN { print k / 1024 }')" "$tapvox_bytes"
printf '  %-16s cpu %7.3f s  peak rss %6.1f MiB + %.1f MiB (arecord %.3f s, lame %.3f s)\n' \
  'arecord | lame' "$pipe_cpu" "$(awk -v k="$arecord_rss" 'BEGIN { print k / 1024 }')" \
  "$(awk -v k="$lame_rss" 'BEGIN { print k / 1024 }')" "$arecord_cpu" "$lame_cpu"
printf '  %-16s cpu %7.3f s  peak rss %6.1f MiB\n' \
  'ffmpeg -f pulse' "$ffmpeg_cpu" "$(awk -v k="$ffmpeg_rss" 'BEGIN { print k / 1024 }')"
echo "  tapvox cpu / (arecord | lame): $(ratio "$tapvox_cpu" "$pipe_cpu")"
echo "  tapvox cpu / ffmpeg:           $(ratio "$tapvox_cpu" "$ffmpeg_cpu")"
