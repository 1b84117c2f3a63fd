# pd_patch.sh -- writing small Pd patches from a test, running them in -batch and reading what
# they print; sourced by the Pd tests.
#
#   patch_begin                  starts a patch
#   obj WORDS... / msg WORDS...  adds a box; its index is left in $LAST
#   connect A OUTLET B INLET     connects two boxes
#   harness MS [SAMPLES]         loadbang: DSP on, a timer started, and after MS ms the end: the
#                                first SAMPLES samples of the box in $RECORD (if set) written to
#                                in.wav beside the patch, then quit. $START: the start's trigger
#                                (outlet 0 at DSP on); $FINISH: the end's (outlet 2 first, then
#                                outlet 1 with the recording, then the quit)
#   tap K BOX OUTLET             prints every message of that outlet as "O<K>: ..." after a line
#                                "T: <ms since the start>"
#   patch_write FILE             writes the patch
#   run_pd FILE [PD OPTIONS]     runs it in -batch without audio or GUI; output in $PD_OUT
#   pd_outlets                   $PD_OUT as lines "outlet K MS MESSAGE"
#   zelk_outlets [ZELK OPTIONS]  zelk render --outlets as the same lines
#   fail MESSAGE...              says "FAIL: MESSAGE" on standard error and ends the test

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

patch_begin() {
  P_LINES=()
  P_CONNECTS=()
  P_COUNT=0
}

_box() {
  local kind=$1
  shift
  P_LINES+=("#X $kind 10 $((10 + P_COUNT * 25)) $*;")
  LAST=$P_COUNT
  P_COUNT=$((P_COUNT + 1))
}
obj() { _box obj "$@"; }
msg() { _box msg "$@"; }
connect() { P_CONNECTS+=("#X connect $1 $2 $3 $4;"); }

harness() {
  local ms=$1 samples=${2:-0}
  obj loadbang
  local lb=$LAST
  obj t b b b
  local t=$LAST
  START=$t
  connect "$lb" 0 "$t" 0
  msg '\; pd dsp 1'
  connect "$t" 0 "$LAST" 0
  obj timer
  TIMER=$LAST
  connect "$t" 1 "$TIMER" 0
  obj print T
  connect "$TIMER" 0 "$LAST" 0
  obj delay "$ms"
  local end=$LAST
  connect "$t" 0 "$end" 0
  obj t b b b
  local te=$LAST
  FINISH=$te
  connect "$end" 0 "$te" 0
  msg '\; pd quit'
  connect "$te" 0 "$LAST" 0
  if [[ -n ${RECORD:-} && $samples -gt 0 ]]; then
    obj table buf "$samples"
    obj tabwrite~ buf
    connect "$RECORD" 0 "$LAST" 0
    connect "$t" 2 "$LAST" 0
    msg write -wave -bytes 4 in.wav buf
    local write=$LAST
    connect "$te" 1 "$write" 0
    obj soundfiler
    connect "$write" 0 "$LAST" 0
  fi
}

tap() {
  local k=$1 box=$2 outlet=$3
  obj t a b
  local t=$LAST
  connect "$box" "$outlet" "$t" 0
  connect "$t" 1 "$TIMER" 1
  obj print "O$k"
  connect "$t" 0 "$LAST" 0
}

patch_write() {
  {
    echo '#N canvas 0 0 800 600 12;'
    printf '%s\n' "${P_LINES[@]}" "${P_CONNECTS[@]}"
  } >"$1"
}

run_pd() {
  local file=$1
  shift
  PD_OUT=$(cd "$(dirname "$file")" && timeout 120 pd -nogui -nosound -batch -noprefs -path "$PD_LIBS" -lib norv/norv \
    "$@" "$(basename "$file")" 2>&1) || {
    echo "$PD_OUT" >&2
    fail "pd failed on $file"
  }
}

pd_outlets() {
  awk '/^T: / { t = $2; next }
       /^O[0-9]+: / { k = substr($1, 2, length($1) - 2); $1 = ""; sub(/^ /, ""); sub(/^symbol /, "");
                      printf "outlet %s %.3f %s\n", k, t, $0 }' <<<"$PD_OUT"
}

zelk_outlets() {
  "$ZELK" render -q --outlets "$@" | awk '$1 == "outlet" { m = ""; for (i = 7; i <= NF; ++i) m = m (i > 7 ? " " : "") $i;
                                                         printf "outlet %s %.3f %s\n", $2, $3 * 1000, m }'
}

# Lines of an outlet list before a time (ms).
before() { awk -v limit="$1" '$3 < limit'; }
after() { awk -v limit="$1" '$3 >= limit'; }
