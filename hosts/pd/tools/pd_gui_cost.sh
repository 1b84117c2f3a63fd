#!/usr/bin/env bash
# The Pd thread's cost per norv.scope~ box with Pd's GUI up under Xvfb and the boxes visible on an
# open canvas, beside zelk bench with the same boxes, alternated round by round.
#     pd_gui_cost.sh BUILD_FOLDER [ROUNDS] [SECONDS] [BOX COUNTS...]
# For each round and each K: pd with a patch of K boxes fed by osc~ 440 (and the same patch with
# no boxes), its own process's user + system time from /proc/PID/stat over SECONDS of audio once
# the canvas is up (the Tk process's measured apart); then zelk bench -k K -d SECONDS --signal
# sine:freq=440; and a fixed reference workload (sha256 of 256 MiB of zeros) whose CPU time shows
# how busy the machine was. Prints one line per measurement and the medians and ranges, in ms per
# box per audio second.
#   NORV_PD_BEFORE=FOLDER  also measures the Pd library in FOLDER/norv (another build's "pd"
#                          folder, or a copy of it) in every round, beside this build's, the two
#                          taken in turn (this build first in odd rounds, FOLDER's in even ones).
#   NORV_PD_SOURCE="noise~" NORV_ZELK_SIGNAL=noise
#                          another source for the boxes, in Pd and in zelk (default osc~ 440 and
#                          sine:freq=440): a source whose picture stays the same from frame to
#                          frame (as osc~ 440's dense trace can) sends no frames, so nothing is
#                          encoded; noise changes every frame.
#   NORV_PD_CORES="A B"    pins pd and zelk to core A and Pd's GUI process to core B (default the
#                          last two cores); "" pins nothing.
set -euo pipefail

build=$1
rounds=${2:-3}
seconds=${3:-10}
shift $(($# < 3 ? $# : 3))
counts=("$@")
((${#counts[@]})) || counts=(1 16 64)
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pdcost-XXXXXX")
xvfb_pid=
pd_pid=
cleanup() {
  [[ -n $pd_pid ]] && kill "$pd_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)
before=${NORV_PD_BEFORE:-}
[[ -z $before || -f $before/norv/norv.pd_linux ]] || {
  echo "no Pd library in $before/norv" >&2
  exit 2
}
last=$(($(nproc) - 1))
pd_source=${NORV_PD_SOURCE:-osc~ 440}
zelk_signal=${NORV_ZELK_SIGNAL:-sine:freq=440}
read -r core_pd core_gui <<<"${NORV_PD_CORES-$((last - 1)) $last}"
pin=()
[[ -n ${core_pd:-} ]] && pin=(taskset -c "$core_pd")

# Patch of K boxes, 8 a row, all on the canvas (the window is made big enough).
write_patch() {
  local k=$1 file=$2 i
  {
    echo '#N canvas 0 0 1600 1200 12;'
    echo "#X obj 10 10 $pd_source;"
    echo '#X obj 200 10 loadbang;'
    echo '#X msg 200 40 \; pd dsp 1;'
    echo '#X connect 1 0 2 0;'
    for ((i = 0; i < k; ++i)); do
      echo "#X obj $((10 + (i % 8) * 195)) $((80 + (i / 8) * 80)) norv.scope~;"
      echo "#X connect 0 0 $((3 + i)) 0;"
    done
  } >"$file"
}

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# Every descendant of a process.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Prints "PD_MS TK_MS" for K boxes (0: the patch without boxes) with the library of the Pd
# folder given (default this build's).
measure_pd() {
  local k=$1 libs=${2:-$build/pd}
  write_patch "$k" "$work/p$k.pd"
  DISPLAY=$display "${pin[@]}" pd -stderr -nosound -noprefs -path "$libs" -lib norv/norv -open "$work/p$k.pd" >"$work/pd.log" 2>&1 &
  pd_pid=$!
  sleep 4 # the GUI up and the canvas drawn
  local tk_pids t0 g0=0 t1 g1=0 p
  tk_pids=$(descendants "$pd_pid")
  if [[ -n ${core_gui:-} ]]; then for p in $tk_pids; do taskset -pc "$core_gui" "$p" >/dev/null; done; fi
  t0=$(cpu_ticks "$pd_pid")
  for p in $tk_pids; do g0=$((g0 + $(cpu_ticks "$p"))); done
  sleep "$seconds"
  t1=$(cpu_ticks "$pd_pid")
  for p in $tk_pids; do g1=$((g1 + $(cpu_ticks "$p"))); done
  kill "$pd_pid" 2>/dev/null || true
  wait "$pd_pid" 2>/dev/null || true
  pd_pid=
  grep -q 'norv: [1-9][0-9]* classes' "$work/pd.log" || {
    echo "pd did not load the library: $(cat "$work/pd.log")" >&2
    exit 1
  }
  awk -v a="$t0" -v b="$t1" -v c="$g0" -v d="$g1" -v tick="$tick" -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", (b - a) * 1000 / tick / s, (d - c) * 1000 / tick / s }'
}

measure_zelk() {
  "${pin[@]}" "$build/bin/zelk" bench --json -k "$1" -d "$seconds" --signal "$zelk_signal" 'norv.scope~' |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(d["cpu_ms_per_instance_per_audio_s"])' 2>/dev/null ||
    "$build/bin/zelk" bench --json -k "$1" -d "$seconds" --signal "$zelk_signal" 'norv.scope~' >&2
}

measure_reference() {
  head -c 256M /dev/zero >"$work/zeros"
  /usr/bin/time -f '%U %S' -o "$work/ref.time" sha256sum "$work/zeros" >/dev/null
  rm -f "$work/zeros"
  awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$work/ref.time"
}

display=:$((500 + RANDOM % 400))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 1

echo "# round kind K pd_thread_ms_per_s tk_ms_per_s"
for ((r = 1; r <= rounds; ++r)); do
  echo "$r reference - $(measure_reference) ms"
  read -r base_pd base_tk <<<"$(measure_pd 0)"
  echo "$r pd 0 $base_pd $base_tk"
  for k in "${counts[@]}"; do
    sides=(pd)
    if [[ -n $before ]]; then if ((r % 2)); then sides=(pd pd-before); else sides=(pd-before pd); fi; fi
    for side in "${sides[@]}"; do
      libs=$build/pd
      [[ $side == pd-before ]] && libs=$before
      read -r pd_ms tk_ms <<<"$(measure_pd "$k" "$libs")"
      echo "$r $side $k $pd_ms $tk_ms"
      awk -v r="$r" -v s="$side" -v k="$k" -v p="$pd_ms" -v bp="$base_pd" -v t="$tk_ms" -v bt="$base_tk" \
        'BEGIN { printf "%s %s-per-box %s %.2f %.2f\n", r, s, k, (p - bp) / k, (t - bt) / k }'
    done
    echo "$r zelk-per-box $k $(measure_zelk "$k")"
  done
done | tee "$work/all.txt"

echo "# medians [min, max], ms per box per audio second"
python3 - "$work/all.txt" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l[0].isdigit()]
def stat(v): return f"{statistics.median(v):.2f} [{min(v):.2f}, {max(v):.2f}]"
ref = [float(r[3]) for r in rows if r[1] == "reference"]
print("reference workload, ms CPU:", stat(ref))
for k in sorted({r[2] for r in rows if r[1] == "pd-per-box"}, key=int):
    pd = [float(r[3]) for r in rows if r[1] == "pd-per-box" and r[2] == k]
    tk = [float(r[4]) for r in rows if r[1] == "pd-per-box" and r[2] == k]
    ze = [float(r[3]) for r in rows if r[1] == "zelk-per-box" and r[2] == k]
    print(f"K={k}: pd thread {stat(pd)}  tk {stat(tk)}  zelk bench {stat(ze)}")
    pb = [float(r[3]) for r in rows if r[1] == "pd-before-per-box" and r[2] == k]
    tb = [float(r[4]) for r in rows if r[1] == "pd-before-per-box" and r[2] == k]
    if pb:
        print(f"K={k}: before: pd thread {stat(pb)}  tk {stat(tb)}")
PY
