#!/usr/bin/env bash
# Measures `zelk live` against its budgets with the zelk of a build:
#     tools/measure-live.sh BUILD_FOLDER [SECONDS]        (default 60)
#   - xruns, dropped blocks and late paints of one default box for SECONDS at 48 kHz with
#     64-frame blocks, on a private JACK server (dummy driver), fed a built-in signal through
#     the client;
#   - the CPU of that run per audio second, beside the same box and signal in virtual time
#     (`zelk render -d SECONDS` minus `-d 1`, three runs each, median).
# The JACK server runs under its own name and is stopped by its pid. Figures go to standard
# output, for docs/performance.md.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/measure-live.sh BUILD_FOLDER [SECONDS]" >&2
  exit 2
fi
zelk="$(cd "$1" && pwd)/bin/zelk"
seconds=${2:-60}
[ -x "$zelk" ] || { echo "measure-live: no zelk in '$1/bin'; build first (make build)" >&2; exit 2; }
unset ZELK_PATH
signal=sine:freq=4,amp=0.8

server="zelk-measure-$$"
jackd -n "$server" -t 5000 -d dummy -r 48000 -p 64 >/dev/null 2>&1 &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null || true' EXIT
export JACK_DEFAULT_SERVER="$server"
sleep 1

# CPU seconds (user + system) of one command, from bash's own accounting.
cpu_of() {
  local TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.4f\n", $1 + $2 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*\"$1\": *\([-0-9.e+]*\).*/\1/p" | head -1; }

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

report=$("$zelk" live --headless --quiet --json --signal "$signal" --duration "$seconds")
echo "live, ${seconds} s at 48000 Hz / 64 frames (zelk live --headless --signal $signal --duration $seconds --json):"
for name in blocks xruns dropped_blocks late_paints paints cpu_ms_per_audio_s; do
  printf '  %-20s %s\n' "$name" "$(field "$name" <<<"$report")"
done

runs=3
long=()
short=()
for _ in $(seq $runs); do
  long+=("$(cpu_of "$zelk" render --quiet -r 48000 --signal "$signal" -d "$seconds" -o /tmp/measure-live-$$.png)")
  short+=("$(cpu_of "$zelk" render --quiet -r 48000 --signal "$signal" -d 1 -o /tmp/measure-live-$$.png)")
done
rm -f /tmp/measure-live-$$.png
virtual=$(for i in $(seq 0 $((runs - 1))); do
  awk -v a="${long[$i]}" -v b="${short[$i]}" -v s="$seconds" 'BEGIN { printf "%.3f\n", (a - b) * 1000 / (s - 1) }'
done | median)
echo
echo "virtual time, same box and signal (zelk render -r 48000 -d $seconds minus -d 1, median of $runs):"
echo "  cpu_ms_per_audio_s   $virtual   (runs: $(for i in $(seq 0 $((runs - 1))); do
  awk -v a="${long[$i]}" -v b="${short[$i]}" -v s="$seconds" 'BEGIN { printf "%.3f ", (a - b) * 1000 / (s - 1) }'; done))"
live_cpu=$(field cpu_ms_per_audio_s <<<"$report")
awk -v l="$live_cpu" -v v="$virtual" 'BEGIN { if (v > 0) printf "  live / virtual       %.2f\n", l / v }'
