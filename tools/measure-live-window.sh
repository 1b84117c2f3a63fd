#!/usr/bin/env bash
# Measures `zelk live` with its window against LSP's oscilloscope x1 with its window, on one
# private JACK server and one private Xvfb display:
#     tools/measure-live-window.sh BUILD_FOLDER [ROUNDS] [SECONDS]      (default 3 rounds, 10 s)
#     ZELK_BEFORE=/path/to/an/older/zelk tools/measure-live-window.sh ...  (that one as well)
#   - the JACK server: jackd -n NAME -d dummy -r 48000 -p 256; the signal: jack_metro -b 600
#     -f 880 -A 0.5 -D 20, connected to every input port of the client being measured;
#   - contenders, one at a time, in an order that turns round every round: zelk with
#     GSK_RENDERER=cairo, zelk with GTK's default renderer (software GL under Xvfb), LSP's
#     oscilloscope x1 (and ZELK_BEFORE's zelk with both renderers);
#   - each one's CPU from /proc/PID/stat (utime + stime, the kernel's accounting) over SECONDS
#     after 2 s of settling, per thread too, with each thread's voluntary context switches
#     (its wake-ups) per second;
#   - the fixed reference workload `zelk bench -d 10` (virtual time) once a round, in the same
#     invocation, for the VM's speed at the time.
# The medians and ranges over the rounds go to standard output, for docs/performance.md.
# Everything started here is stopped by its pid.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/measure-live-window.sh BUILD_FOLDER [ROUNDS] [SECONDS]" >&2
  exit 2
fi
zelk="$(cd "$1" && pwd)/bin/zelk"
rounds=${2:-3}
seconds=${3:-10}
settle=2
[ -x "$zelk" ] || { echo "measure-live-window: no zelk in '$1/bin'; build first (make build)" >&2; exit 2; }
lsp=$(command -v lsp-plugins-oscilloscope-x1 || true)
[ -n "$lsp" ] || { echo "measure-live-window: lsp-plugins-oscilloscope-x1 is not installed (lsp-plugins-jack)" >&2; exit 2; }
before=${ZELK_BEFORE:-}
unset ZELK_PATH WAYLAND_DISPLAY
tck=$(getconf CLK_TCK)
work=$(mktemp -d)

display=""
for number in $(seq 160 260); do
  [ -e "/tmp/.X$number-lock" ] || { display=$number; break; }
done
[ -n "$display" ] || { echo "measure-live-window: no free display number" >&2; exit 1; }

pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    # jack_metro blocks SIGTERM; SIGINT ends it, and everything else here too.
    kill -INT "${pids[$i]}" 2>/dev/null && wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

server="zelk-window-$$"
jackd -n "$server" -t 5000 -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="$server"
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_metro -n metro -b 600 -f 880 -A 0.5 -D 20 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^metro:' && break; sleep 0.1; done
metro=$(jack_lsp 2>/dev/null | grep '^metro:' | head -1)

# ticks PID: utime + stime of the process, in clock ticks (fields after the command's name).
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# threads PID: "TID NAME TICKS VOLUNTARY" per thread.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(sed 's/.*) //' "$t/stat" | awk '{ print $12 + $13 }')" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
  done
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { if (NR) printf "%.1f to %.1f", lo, hi }'; }

# measure NAME CLIENT COMMAND...: one run; appends "NAME ms/s" to $work/cpu and the per-thread
# figures (ms/s and wake-ups/s, the main thread as "main", the others by name) to $work/threads.
measure() {
  local name=$1 client=$2
  shift 2
  "$@" >"$work/$name.out" 2>&1 &
  local pid=$!
  pids+=($pid)
  local port
  for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "^$client:" && break; sleep 0.1; done
  sleep 0.5 # every port registered
  for port in $(jack_lsp -p 2>/dev/null | awk -v c="$client:" 'index($0, c) == 1 { p = $0; next } p != "" && /input/ { print p } { p = "" }'); do
    jack_connect "$metro" "$port"
  done
  sleep "$settle"
  local t0 s0
  t0=$(ticks $pid)
  s0=$(threads $pid)
  sleep "$seconds"
  local t1 s1
  t1=$(ticks $pid)
  s1=$(threads $pid)
  kill $pid 2>/dev/null && wait $pid 2>/dev/null || true
  unset 'pids[${#pids[@]}-1]'
  awk -v n="$name" -v a="$t0" -v b="$t1" -v t="$tck" -v s="$seconds" 'BEGIN { printf "%s %.2f\n", n, (b - a) * 1000 / t / s }' >>"$work/cpu"
  join <(sort <<<"$s0") <(sort <<<"$s1") | awk -v n="$name" -v p="$pid" -v t="$tck" -v s="$seconds" '
    { who = ($1 == p) ? "main" : $2
      ms[who] += ($6 - $3) * 1000 / t / s; wakes[who] += ($7 - $4) / s; count[who]++ }
    END { for (w in ms) printf "%s %s %d %.2f %.1f\n", n, w, count[w], ms[w], wakes[w] }' >>"$work/threads"
}

contenders=(zelk-cairo zelk-gl lsp)
[ -n "$before" ] && contenders+=(before-cairo before-gl)
run_one() {
  case $1 in
  zelk-cairo) measure "$1" zelk env GSK_RENDERER=cairo "$zelk" live --quiet ;;
  zelk-gl) measure "$1" zelk env -u GSK_RENDERER "$zelk" live --quiet ;;
  before-cairo) measure "$1" zelk env GSK_RENDERER=cairo "$before" live --quiet ;;
  before-gl) measure "$1" zelk env -u GSK_RENDERER "$before" live --quiet ;;
  lsp) measure "$1" oscilloscope_x1 "$lsp" ;;
  esac
}

echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "server:  jackd -d dummy -r 48000 -p 256; signal: jack_metro -b 600 -f 880 -A 0.5 -D 20 into every input port"
echo "CPU:     utime + stime from /proc/PID/stat over $seconds s after $settle s, $rounds rounds, order turned round each round"
echo
: >"$work/cpu"
: >"$work/threads"
: >"$work/reference"
n=${#contenders[@]}
for ((r = 0; r < rounds; r++)); do
  "$zelk" bench -d 10 2>&1 | sed -n 's/.*CPU per instance: *\([0-9.]*\).*/\1/p' >>"$work/reference"
  for ((i = 0; i < n; i++)); do
    run_one "${contenders[$(((i + r) % n))]}"
  done
done

printf '%-14s %10s   %s\n' "contender" "ms/s" "range over the rounds"
for c in "${contenders[@]}"; do
  printf '%-14s %10s   %s\n' "$c" "$(awk -v c="$c" '$1 == c { print $2 }' "$work/cpu" | median)" \
    "$(awk -v c="$c" '$1 == c { print $2 }' "$work/cpu" | range)"
done
lsp_median=$(awk '$1 == "lsp" { print $2 }' "$work/cpu" | median)
for c in "${contenders[@]}"; do
  [ "$c" = lsp ] && continue
  awk -v c="$c" '$1 == c { print $2 }' "$work/cpu" | median | awk -v c="$c" -v l="$lsp_median" '{ if (l > 0) printf "  %s / lsp  %.2f\n", c, $1 / l }'
done
echo
echo "reference workload (zelk bench -d 10, virtual time, CPU per audio second): median $(median <"$work/reference") ms/s, $(range <"$work/reference")"
echo
echo "per thread (medians over the rounds; threads of one name summed): ms/s, wake-ups/s"
for c in "${contenders[@]}"; do
  awk -v c="$c" '$1 == c { print $2 }' "$work/threads" | sort -u | while read -r who; do
    m=$(awk -v c="$c" -v w="$who" '$1 == c && $2 == w { print $4 }' "$work/threads" | median)
    k=$(awk -v c="$c" -v w="$who" '$1 == c && $2 == w { print $5 }' "$work/threads" | median)
    count=$(awk -v c="$c" -v w="$who" '$1 == c && $2 == w { print $3 }' "$work/threads" | tail -1)
    printf '  %-14s %-18s x%-3s %8s ms/s %9s wake-ups/s\n' "$c" "$who" "$count" "$m" "$k"
  done | sort -k4 -g -r | awk '$4 + 0 > 0.05 || $6 + 0 > 1'
done
