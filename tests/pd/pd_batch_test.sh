#!/usr/bin/env bash
# The plug-ins inside Pure Data (-batch, no audio, no GUI) give what zelk gives on the same
# samples: the same messages at the same times out of every outlet, the same picture. Pd's
# osc~ is a single-precision table cosine, so each patch records what it fed the box and zelk
# renders that recording.
#     pd_batch_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset ZELK_PATH
PD_LIBS=$build/pd
ZELK=$build/bin/zelk
# shellcheck source=pd_patch.sh
source "$here/pd_patch.sh"

# The same lines, and enough of them to mean something.
same_outlets() {
  local what=$1 pd=$2 zelk=$3 least=$4
  [[ $(wc -l <<<"$pd") -ge $least ]] || fail "$what: only $(wc -l <<<"$pd") messages in Pd: $pd"
  [[ $pd == "$zelk" ]] || fail "$what: Pd and zelk differ:
$(diff <(echo "$pd") <(echo "$zelk") | head -20)"
  echo "ok: $what ($(wc -l <<<"$pd") messages)"
}

# One second of a 441 Hz osc~ into a box; the box's outlets tapped; extra boxes from $2.
scope_patch() {
  local folder=$1 box=$2 outlets=$3
  mkdir -p "$folder"
  patch_begin
  obj osc~ 441
  RECORD=$LAST
  obj "$box"
  BOX=$LAST
  connect "$RECORD" 0 "$BOX" 0
  harness 1100 44100
  local k
  for ((k = 1; k <= outlets; ++k)); do tap "$k" "$BOX" $((k - 1)); done
}

# Trigger mode on osc~.
scope_patch "$work/trigger" 'norv.scope~ @mode trigger @samples 441' 1
patch_write "$work/trigger/p.pd"
run_pd "$work/trigger/p.pd"
same_outlets "trigger mode" "$(pd_outlets | before 990)" \
  "$(cd "$work/trigger" && zelk_outlets -i in.wav 'norv.scope~ @mode trigger @samples 441' | before 990)" 50

# "samples" changed by a message half-way.
scope_patch "$work/samples" 'norv.scope~ @mode trigger @samples 441' 1
obj delay 500
delay=$LAST
connect "$START" 0 "$delay" 0
msg samples 882
connect "$delay" 0 "$LAST" 0
connect "$LAST" 0 "$BOX" 0
patch_write "$work/samples/p.pd"
run_pd "$work/samples/p.pd"
pd=$(pd_outlets | before 990)
same_outlets "samples changed at 0.5 s" "$pd" \
  "$(cd "$work/samples" && zelk_outlets -i in.wav --set '0.5 samples 882' 'norv.scope~ @mode trigger @samples 441' | before 990)" 50
# The change is seen: fewer bangs a second after it.
early=$(before 500 <<<"$pd" | wc -l)
late=$(after 500 <<<"$pd" | wc -l)
((late * 10 < early * 9)) || fail "samples 882 did not slow the triggers ($early before, $late after)"

# The bench scope's two outlets, with a forced trigger half-way.
scope_patch "$work/bench" 'norv.benchscope~ @trigger_mode normal @trigger_threshold 0.5 @samples 300' 2
obj delay 500
delay=$LAST
connect "$START" 0 "$delay" 0
msg bang
connect "$delay" 0 "$LAST" 0
connect "$LAST" 0 "$BOX" 0
patch_write "$work/bench/p.pd"
run_pd "$work/bench/p.pd"
pd=$(pd_outlets | before 990)
same_outlets "norv.benchscope~ outlets" "$pd" \
  "$(cd "$work/bench" && zelk_outlets -i in.wav --send '0.5 bang' 'norv.benchscope~ @trigger_mode normal @trigger_threshold 0.5 @samples 300' | before 990)" 50
grep -q '^outlet 2 .* triggered$' <<<"$pd" || fail "the bench scope's state outlet sent no 'triggered': $pd"

# The trigger inlet: connected for the first half, then cut. While connected, the 50 Hz trigger
# signal decides (zelk with it on the trigger inlet); once cut, the input itself (zelk without).
mkdir -p "$work/inlet"
patch_begin
obj osc~ 441
RECORD=$LAST
obj osc~ 50
trig=$LAST
obj norv.scope~ @mode trigger @samples 441
BOX=$LAST
connect "$RECORD" 0 "$BOX" 0
connect "$trig" 0 "$BOX" 1
harness 1100 44100
tap 1 "$BOX" 0
obj table tbuf 44100
obj tabwrite~ tbuf
connect "$trig" 0 "$LAST" 0
connect "$START" 2 "$LAST" 0
msg write -wave -bytes 4 trig.wav tbuf
tw=$LAST
connect "$FINISH" 1 "$tw" 0
obj soundfiler
connect "$tw" 0 "$LAST" 0
obj delay 500
cut=$LAST
connect "$START" 0 "$cut" 0
msg '\; pd-p.pd disconnect' "$trig" 0 "$BOX" 1
connect "$cut" 0 "$LAST" 0
patch_write "$work/inlet/p.pd"
run_pd "$work/inlet/p.pd"
pd=$(pd_outlets)
[[ -f $work/inlet/trig.wav ]] || fail "the trigger signal was not recorded"
connected=$(cd "$work/inlet" && zelk_outlets -i in.wav --trigger-input trig.wav 'norv.scope~ @mode trigger @samples 441')
same_outlets "trigger inlet connected" "$(before 500 <<<"$pd")" "$(before 500 <<<"$connected")" 20
free=$(cd "$work/inlet" && zelk_outlets -i in.wav 'norv.scope~ @mode trigger @samples 441')
a=$(awk '$3 >= 600 && $3 < 990' <<<"$pd" | wc -l)
b=$(awk '$3 >= 600 && $3 < 990' <<<"$free" | wc -l)
c=$(awk '$3 >= 600 && $3 < 990' <<<"$connected" | wc -l)
((a >= b - 1 && a <= b + 1 && a > c + 5)) ||
  fail "after the cut: $a bangs in Pd, $b in zelk with the inlet unconnected, $c with it connected"
echo "ok: trigger inlet disconnected ($a bangs from 0.6 to 0.99 s)"

# The box's picture, written by the box at the end, against zelk's render of the same samples.
scope_patch "$work/picture" 'norv.scope~ @mode trigger @samples 441 @grid 3' 1
msg writepicture pd.png
connect "$FINISH" 2 "$LAST" 0
connect "$LAST" 0 "$BOX" 0
patch_write "$work/picture/p.pd"
run_pd "$work/picture/p.pd"
[[ -f $work/picture/pd.png ]] || fail "writepicture wrote nothing: $PD_OUT"
(cd "$work/picture" && "$ZELK" render -q -i in.wav -d 1 -o zelk.png 'norv.scope~ @mode trigger @samples 441 @grid 3')
[[ $(identify -format '%wx%h' "$work/picture/pd.png") == "$(identify -format '%wx%h' "$work/picture/zelk.png")" ]] ||
  fail "the pictures differ in size"
differing=$(compare -metric AE -fuzz 8% "$work/picture/pd.png" "$work/picture/zelk.png" null: 2>&1 || true)
((${differing%%.*} <= 40)) || fail "the pictures differ in $differing pixels"
echo "ok: picture ($differing pixels differ beyond antialiasing)"
