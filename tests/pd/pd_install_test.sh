#!/usr/bin/env bash
# The installed Pd library works from wherever its tree is moved: Pd finds it under
# lib/pd/extra/norv with its plug-ins, help patches and reference pages, and a run writes nothing
# into the tree (the reference page is installed current).
#     pd_install_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/first" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
mv "$work/first" "$work/moved"
extra=$work/moved/lib/pd/extra
for file in norv/norv.pd_linux norv/plugins/norv.scope~.so norv/plugins/norv.benchscope~.so norv/norv.scope~-help.pd \
  norv/norv.benchscope~-help.pd norv/norv.multiscope~-help.pd norv/plugins/norv.multiscope~.so norv/docs/norv.benchscope~.zelkref.xml norv/docs/norv.multiscope~.zelkref.xml; do
  [[ -f $extra/$file ]] || fail "$file is not installed"
done
before=$(cd "$extra" && find . -printf '%p %s %T@\n' | sort)
chmod -R a-w "$extra"
cat >"$work/p.pd" <<'PATCH'
#N canvas 0 0 500 300 12;
#X declare -lib norv;
#X obj 30 20 declare -lib norv;
#X obj 30 70 norv.benchscope~;
#X obj 30 120 norv.scope~ @mode trigger;
#X obj 30 170 norv.multiscope~ 3;
PATCH
out=$(cd "$work" && timeout 60 pd -nogui -nosound -batch -noprefs -path "$extra" -send 'pd quit' -open p.pd 2>&1) ||
  fail "pd: $out"
grep -q 'norv: 3 classes' <<<"$out" || fail "the moved library did not load its plug-ins: $out"
grep -qi 'error\|couldn' <<<"$out" && fail "errors from the moved tree: $out"
after=$(cd "$extra" && find . -printf '%p %s %T@\n' | sort)
[[ $before == "$after" ]] || fail "a run changed the installed tree: $(diff <(echo "$before") <(echo "$after"))"
echo "ok: the moved tree loads and stays as installed"
