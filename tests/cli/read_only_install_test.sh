#!/usr/bin/env bash
# An installed tree is only read at run time: with its reference pages installed, rendering
# either scope from a tree nobody may write to writes nothing into it and prints nothing but
# zelk's own report (nothing at all with -q), as the user running the test and, when that is
# root, as a user who cannot write there.
#     read_only_install_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-read-only-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
unset ZELK_PATH

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

chmod 755 "$work" # a user without rights here still reaches the tree
tree=$work/tree
cmake --install "$build" --prefix "$tree" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
[[ -d $tree/lib/zelk/docs ]] || fail "no documentation folder beside the plug-ins' folder"
page=$tree/lib/zelk/docs/norv.benchscope~.zelkref.xml
[[ -f $page ]] || fail "the bench scope's reference page is not installed"
[[ ! $page -ot $tree/lib/zelk/plugins/norv.benchscope~.so ]] || fail "the installed page is older than the library"
multi_page=$tree/lib/zelk/docs/norv.multiscope~.zelkref.xml
[[ -f $multi_page ]] || fail "the multiscope's reference page is not installed"
[[ ! $multi_page -ot $tree/lib/zelk/plugins/norv.multiscope~.so ]] || fail "the multiscope's page is older than its library"
[[ -z $(find "$tree/lib/zelk/docs" -name 'norv.scope~*') ]] || fail "norv.scope~ writes no page but one is installed"
chmod -R a-w "$tree"
listing() { find "$tree" -printf '%p %y %m %s %T@\n' | sort; }
before=$(listing)

out=$work/out
mkdir "$out"
chmod 777 "$out"
# render QUIET USER CLASS: runs zelk (as the user id USER, or as this user for "self") and
# checks what it prints.
render() {
  local quiet=$1 user=$2 class=$3
  local -a run=()
  [[ $user == self ]] || run=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  local -a flags=()
  [[ $quiet == quiet ]] && flags=(-q)
  local status=0
  "${run[@]}" "$tree/bin/zelk" render "${flags[@]}" -o "$out/$user.png" "$class" >"$out/stdout" 2>"$out/stderr" || status=$?
  local what="zelk render ${flags[*]} '$class' as $user"
  ((status == 0)) || fail "$what exited $status: $(cat "$out/stderr")"
  [[ ! -s $out/stdout ]] || fail "$what printed on standard output: $(cat "$out/stdout")"
  if [[ $quiet == quiet ]]; then
    [[ ! -s $out/stderr ]] || fail "$what printed on standard error: $(cat "$out/stderr")"
  else
    [[ $(cat "$out/stderr") == "zelk: wrote $out/$user.png, 184 x 68" ]] || fail "$what printed: $(cat "$out/stderr")"
  fi
  [[ $(listing) == "$before" ]] || fail "$what changed the installed tree: $(diff <(echo "$before") <(listing))"
}

# Root writes where it likes, so the listing is what shows a write; a user who may not write
# there shows that nothing even tries.
users=(self)
if ((EUID == 0)) && command -v setpriv >/dev/null; then users+=("$(id -u nobody 2>/dev/null || echo 65534)"); fi
for user in "${users[@]}"; do
  for class in 'norv.benchscope~' 'norv.scope~'; do
    render quiet "$user" "$class"
    render loud "$user" "$class"
  done
done
echo "read-only install: all well"
