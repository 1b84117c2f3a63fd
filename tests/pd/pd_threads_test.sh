#!/usr/bin/env bash
# A plug-in's own thread setting a queue element and a clock and deferring calls, thousands of
# times while Pd's thread runs a scope's clocks: every routine runs on Pd's thread, every deferred
# call exactly once with its argument, the thread is not told it is the main thread; freed,
# foreign and misaligned clock and queue handles get the routine's error. In -batch (served from
# the clocks Pd fires) and in real time (Pd woken from its sleep). Without such a thread, pd
# -nogui never polls for one.
#     pd_threads_test.sh BUILD_FOLDER PROBE_PLUGIN
set -euo pipefail

build=$1
probe_plugin=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=pd_patch.sh
source "$here/pd_patch.sh"

# The build's library with the probe among its plug-ins.
mkdir -p "$work/lib"
cp -a "$build/pd/norv" "$work/lib/norv"
cp "$probe_plugin" "$work/lib/norv/plugins/"
PD_LIBS=$work/lib

patch_begin
obj pdtest.probe
probe=$LAST
obj osc~ 440
osc=$LAST
obj norv.scope~
connect "$osc" 0 "$LAST" 0
harness 600
for m in stale thread; do
  msg "$m"
  connect "$START" 0 "$LAST" 0
  connect "$LAST" 0 "$probe" 0
done
obj delay 300
connect "$START" 0 "$LAST" 0
msg join
connect "$((LAST - 1))" 0 "$LAST" 0
connect "$LAST" 0 "$probe" 0
msg report
connect "$FINISH" 2 "$LAST" 0
connect "$LAST" 0 "$probe" 0
patch_write "$work/p.pd"

# Without a plug-in thread, pd -nogui has no descriptor to poll and never calls select(): the
# library's wake-up pipe is handed to Pd only once a thread has sent a request.
if command -v strace >/dev/null; then
  patch_begin
  obj osc~ 440
  connect "$LAST" 0 "$((LAST + 1))" 0
  obj norv.scope~
  harness 500
  patch_write "$work/alone.pd"
  (cd "$work" && timeout 60 strace -f -o "$work/alone.strace" -e trace=select,pselect6,poll,ppoll \
    pd -nogui -nosound -noprefs -path "$PD_LIBS" -lib norv/norv alone.pd >/dev/null 2>&1) ||
    fail "pd under strace failed"
  # Pd's scheduler polls with no timeout (a watchdog of Pd's own waits with one: not counted).
  polls=$(grep -E '^[0-9]+ +(select|pselect6)\(' "$work/alone.strace" | grep -c 'tv_sec=0, tv_nsec=0}' || true)
  ((polls == 0)) || fail "pd -nogui polled descriptors $polls times in half a second without a plug-in thread"
  echo "ok: no polling without a plug-in thread"
else
  echo "strace not found: the polling check is skipped"
fi

for mode in batch realtime; do
  if [[ $mode == batch ]]; then
    run_pd "$work/p.pd"
  else
    PD_OUT=$(cd "$work" && timeout 60 pd -nogui -nosound -noprefs -path "$PD_LIBS" -lib norv/norv p.pd 2>&1) || {
      echo "$PD_OUT" >&2
      fail "$mode: pd failed"
    }
  fi
  report=$(grep 'probe: queue runs' <<<"$PD_OUT") || fail "$mode: no report: $PD_OUT"
  [[ $report =~ queue\ runs\ ([0-9]+),\ clock\ fires\ ([0-9]+),\ deferred\ ([0-9]+)\ of\ ([0-9]+),\ bad\ arguments\ ([0-9]+),\ off\ Pd.s\ thread\ ([0-9]+),\ worker\ told\ main\ ([0-9]+) ]] ||
    fail "$mode: cannot read the report: $report"
  ((BASH_REMATCH[1] >= 1)) || fail "$mode: the queue element never ran: $report"
  ((BASH_REMATCH[2] >= 1)) || fail "$mode: the clock never fired: $report"
  ((BASH_REMATCH[3] == BASH_REMATCH[4])) || fail "$mode: deferred calls lost or repeated: $report"
  ((BASH_REMATCH[5] == 0)) || fail "$mode: deferred calls without their argument: $report"
  ((BASH_REMATCH[6] == 0)) || fail "$mode: routines ran off Pd's thread: $report"
  ((BASH_REMATCH[7] == 0)) || fail "$mode: the plug-in's thread was told it is the main thread: $report"
  grep -q 'probe: stale handles passed' <<<"$PD_OUT" || fail "$mode: the stale handles did not come back: $PD_OUT"
  for refusal in 'host_clock_delay_ms: not a live clock' 'host_queue_set: not a live queue element'; do
    n=$(grep -c "$refusal" <<<"$PD_OUT" || true)
    ((n == 3)) || fail "$mode: \"$refusal\" $n times for 3 bad handles: $PD_OUT"
  done
  echo "ok: $mode: $report"
done
