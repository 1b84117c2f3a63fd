#!/usr/bin/env bash
# Every help patch opens in -batch without an error, and every message box it holds, sent to a
# box of its class while DSP runs, is taken without an error (a getter posts its value).
#     pd_help_test.sh BUILD_FOLDER HELP_FOLDER
set -euo pipefail

build=$1
help=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
trap 'rm -rf "$work"' EXIT
PD_LIBS=$build/pd
# shellcheck source=pd_patch.sh
source "$here/pd_patch.sh"

# Every class the library loads has its help patch.
for plugin in "$PD_LIBS"/norv/plugins/*.so; do
  cls=$(basename "$plugin" .so)
  [[ -f $help/$cls-help.pd ]] || fail "$cls has no help patch in $help"
done
files=("$help"/*-help.pd)
((${#files[@]} >= 2)) || fail "no help patches in $help"
for file in "${files[@]}"; do
  cls=$(basename "$file" -help.pd)
  cp "$file" "$work/"

  # The help patch itself, running for a moment.
  out=$(cd "$work" && timeout 60 pd -nogui -nosound -batch -noprefs -verbose -path "$PD_LIBS" -lib norv/norv \
    -open "$(basename "$file")" -send 'pd dsp 1' -send 'pd quit' 2>&1) || fail "pd could not open $file: $out"
  grep -q "^\(verbose([0-9]): \)\?norv: made $cls$" <<<"$out" || fail "$file made no $cls: $out"
  if grep -i 'error\|couldn.t create' <<<"$out"; then fail "$file printed an error on opening: $out"; fi

  # Each of its message boxes (those to the box, not the sends to named receivers), in the order
  # written, to one box of the class.
  mapfile -t messages < <(sed -n 's/^#X msg [0-9-]* [0-9-]* \(.*\);$/\1/p' "$file" | grep -v '^\\;' || true)
  ((${#messages[@]} > 0)) || fail "$file has no message boxes"
  patch_begin
  obj osc~ 220
  osc=$LAST
  obj "$cls"
  box=$LAST
  connect "$osc" 0 "$box" 0
  harness 200
  obj t "$(printf 'b %.0s' "${messages[@]}")"
  chain=$LAST
  connect "$START" 0 "$chain" 0
  n=${#messages[@]}
  for ((i = 0; i < n; ++i)); do
    msg "${messages[i]}"
    # A trigger's outlets fire right to left: the rightmost sends the first message.
    connect "$chain" $((n - 1 - i)) "$LAST" 0
    connect "$LAST" 0 "$box" 0
  done
  patch_write "$work/send.pd"
  run_pd "$work/send.pd" -verbose
  grep -q "^\(verbose([0-9]): \)\?norv: made $cls$" <<<"$PD_OUT" || fail "no $cls was made to send the messages to: $PD_OUT"
  if grep -i 'error\|couldn.t create' <<<"$PD_OUT"; then fail "a message of $file gave an error: $PD_OUT"; fi
  getters=0
  for m in "${messages[@]}"; do [[ $m =~ ^[a-z_]+$ && $m != bang && $m != arm ]] && getters=$((getters + 1)); done
  posted=$(grep -c "^$cls: [a-z_]* " <<<"$PD_OUT" || true)
  ((posted >= getters)) || fail "$getters messages of $file ask for a value, $posted values were posted: $PD_OUT"
  echo "ok: $file opens, and its $n messages reach a $cls box without an error ($posted values posted)"
done
