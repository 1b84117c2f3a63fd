#!/usr/bin/env bash
# Measures `zelk live --headless` against x42's headless scope on one private JACK server:
#     tools/measure-live-headless.sh BUILD_FOLDER [ROUNDS] [SECONDS]     (default 3 rounds, 10 s)
#     ZELK_BEFORE=/path/to/an/older/zelk tools/measure-live-headless.sh ...  (that one as well)
#   - the server: jackd -d dummy -r 48000 -p 256; the signal: jack_metro -b 600 -f 880 -A 0.5
#     -D 20, connected to every input port of the program measured;
#   - contenders, one at a time and in turn: `x42-scope -G`, `zelk live --headless -q
#     '@mode trigger'`, the same with `--scheduler-grain 20` (and ZELK_BEFORE's zelk);
#   - each one's CPU from /proc/PID/stat (utime + stime, the kernel's accounting) over SECONDS
#     after 2 s of settling, in ms per second, and the budget 1.25 x x42 + 2;
#   - the fixed reference workload `zelk bench -d 10` (virtual time) once a round.
# Pin it as a whole (taskset -c ...) to keep it off other work. Everything it starts is stopped
# by its pid.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/measure-live-headless.sh BUILD_FOLDER [ROUNDS] [SECONDS]" >&2
  exit 2
fi
zelk="$(cd "$1" && pwd)/bin/zelk"
rounds=${2:-3}
seconds=${3:-10}
before=${ZELK_BEFORE:-}
[ -x "$zelk" ] || { echo "measure-live-headless: no zelk in '$1/bin'; build first (make build)" >&2; exit 2; }
command -v x42-scope >/dev/null || { echo "measure-live-headless: x42-scope is missing (apt install x42-plugins)" >&2; exit 2; }
unset ZELK_PATH

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT

server="zelk-headless-$$"
jackd -n "$server" -t 5000 -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="$server"
sleep 1.5
jack_metro -n metro -b 600 -f 880 -A 0.5 -D 20 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

tick=$(getconf CLK_TCK)
cpu_ms() { awk -v t="$tick" '{print ($14 + $15) * 1000 / t}' "/proc/$1/stat"; }
# ms of CPU per second of the process `pid` over `seconds`, after 2 s of settling.
measure() {
  sleep 2
  local a b
  a=$(cpu_ms "$1")
  sleep "$seconds"
  b=$(cpu_ms "$1")
  awk -v a="$a" -v b="$b" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }'
}
# Runs `zelk live --headless` with extra options, measures it and stops it.
zelk_run() {
  local program=$1
  shift
  "$program" live --headless -q --connect metro:600_bpm "$@" '@mode trigger' >/dev/null 2>&1 &
  local pid=$!
  measure "$pid"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "CPU:     utime + stime from /proc/PID/stat over $seconds s after 2 s, ms per second"
for r in $(seq "$rounds"); do
  ref=$( { TIMEFORMAT='%U %S'; time "$zelk" bench -d 10 >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.1f", ($1 + $2) * 100 }')
  x42-scope -G >/dev/null 2>&1 &
  xpid=$!
  sleep 1
  for port in $(jack_lsp 2>/dev/null | grep -i x42 | grep -i in); do jack_connect metro:600_bpm "$port" 2>/dev/null || true; done
  x=$(measure "$xpid")
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  line="round $r: reference $ref | x42-scope -G $x | zelk $(zelk_run "$zelk")"
  line="$line | grain 20 $(zelk_run "$zelk" --scheduler-grain 20)"
  [ -n "$before" ] && line="$line | before $(zelk_run "$before")"
  echo "$line | budget $(awk -v x="$x" 'BEGIN { printf "%.1f", 1.25 * x + 2 }')"
done
