#!/usr/bin/env bash
# Messages from a patch: a setting through the plug-in's own checks (a bad value gets an error on
# Pd's console naming the box), a bare attribute name posts its value, the host-only methods are
# refused; a patch saved after changes reopens with them; 16 boxes made, freed and made again by
# dynamic patching run clean under valgrind.
#     pd_messages_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
trap 'rm -rf "$work"' EXIT
PD_LIBS=$build/pd
# shellcheck source=pd_patch.sh
source "$here/pd_patch.sh"

# Messages, then a save into another file.
patch_begin
obj norv.scope~ @samples 300
box=$LAST
harness 50
for m in 'samples 512' 'mode trigger' 'grid 3' 'samples' 'mode' 'paint' 'oksize 1 2' 'range 1' 'bang'; do
  msg "$m"
  connect "$START" 0 "$LAST" 0
  connect "$LAST" 0 "$box" 0
done
msg '\; pd-p.pd menusave'
connect "$FINISH" 2 "$LAST" 0
patch_write "$work/p.pd"
run_pd "$work/p.pd"
grep -q '^norv.scope~: samples 512.$' <<<"$PD_OUT" || fail "[samples( did not post the value: $PD_OUT"
grep -q '^norv.scope~: mode 1$' <<<"$PD_OUT" || fail "[mode( did not post the value: $PD_OUT"
for private in paint oksize; do
  grep -q "error: norv.scope~: \"$private\" is called by the host alone" <<<"$PD_OUT" || fail "[$private( was not refused: $PD_OUT"
done
grep -q '^error: norv.scope~: .*range' <<<"$PD_OUT" || fail "[range 1( gave no error: $PD_OUT"
grep -q 'norv.scope~ @samples 512 @mode 1 @grid 3;\|norv.scope~ @samples 512 @mode 1 @grid 3 ' "$work/p.pd" ||
  fail "the saved box text lacks the changes: $(grep norv "$work/p.pd")"
echo "ok: messages and the saved box text: $(grep -o 'norv.scope~[^;]*' "$work/p.pd")"

# The saved box alone, reopened: it has the values.
{
  echo '#N canvas 0 0 800 600 12;'
  grep '^#X obj .* norv.scope~' "$work/p.pd"
  echo '#X obj 10 400 r ask;'
  echo '#X connect 1 0 0 0;'
} >"$work/q.pd"
out=$(cd "$work" && timeout 60 pd -nogui -nosound -batch -noprefs -path "$PD_LIBS" -lib norv/norv -open q.pd \
  -send 'ask samples' -send 'ask mode' -send 'ask grid' -send 'pd quit' 2>&1) || fail "pd could not reopen the saved patch: $out"
for value in 'samples 512.' 'mode 1' 'grid 3'; do
  grep -q "^norv.scope~: $value$" <<<"$out" || fail "the reopened box lacks $value: $out"
done
echo "ok: the saved patch reopens with the changes"

# 16 boxes made, freed and made again by dynamic patching, under valgrind.
patch_begin
harness 300
obj pd sub
msg '\; pd-sub obj 10 10 norv.scope~ @mode trigger'
make=$LAST
obj until
connect "$LAST" 0 "$make" 0
until=$LAST
for at in 0 150; do
  obj delay $((at + 1))
  connect "$START" 0 "$LAST" 0
  msg 16
  connect $((LAST - 1)) 0 "$LAST" 0
  connect "$LAST" 0 "$until" 0
done
# Cleared after each batch: every box made is freed before Pd quits.
for at in 100 250; do
  obj delay $at
  connect "$START" 0 "$LAST" 0
  msg '\; pd-sub clear'
  connect $((LAST - 1)) 0 "$LAST" 0
done
patch_write "$work/v.pd"
if command -v valgrind >/dev/null; then
  # -verbose: the library says each box it made and freed, so a patch that makes none fails.
  out=$(cd "$work" && timeout 280 valgrind -q --error-exitcode=99 --leak-check=no pd -nrt -nogui -nosound -batch -noprefs \
    -verbose -path "$PD_LIBS" -lib norv/norv v.pd 2>&1) || fail "valgrind: $out"
  grep -q 'Invalid\|uninitialised' <<<"$out" && fail "valgrind: $out"
  made=$(grep -c '^\(verbose([0-9]): \)\?norv: made norv.scope~$' <<<"$out" || true)
  freed=$(grep -c '^\(verbose([0-9]): \)\?norv: freed norv.scope~$' <<<"$out" || true)
  ((made == 32 && freed == 32)) || fail "expected 32 boxes made and 32 freed, got $made made and $freed freed"
  echo "ok: 16 boxes made, freed and made again (32 made, 32 freed), clean under valgrind"
else
  fail "valgrind is not installed"
fi
