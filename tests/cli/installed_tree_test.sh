#!/usr/bin/env bash
# An installed zelk works from wherever its tree is moved: it renders and inspects with the
# installed plug-in (not the build's), its man page formats cleanly, and its bash completion
# completes commands, options, attribute names and their values.
#     installed_tree_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset ZELK_PATH

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$work/first" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
mv "$work/first" "$work/moved"
tree=$work/moved
zelk=$tree/bin/zelk

for file in bin/zelk share/man/man1/zelk.1 share/bash-completion/completions/zelk; do
  [[ -f $tree/$file ]] || fail "$file is not installed"
done
# (the Pd library's folder holds the same plug-ins: this is zelk's)
plugin=$(find "$tree" -path '*/zelk/plugins/norv.scope~.so')
[[ -n $plugin ]] || fail "the plug-in is not installed"
# Every plug-in of the build, beside it.
for built in "$build"/plugins/*.so; do
  [[ -f $(dirname "$plugin")/$(basename "$built") ]] || fail "$(basename "$built") is not installed"
done

# The library comes from the moved tree.
library=$(ldd "$zelk" | awk '/libzelk_runtime/ { print $3 }')
[[ $library == "$tree"/* ]] || fail "zelk loads its runtime from '$library', not from the moved tree"

"$zelk" render -q --scale 2 -o "$work/out.png" 'norv.scope~ @mode trigger' || fail "render from the moved tree"
[[ $(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "render wrote no PNG"
"$zelk" inspect norv.scope~ | grep -q '^  mode ' || fail "inspect from the moved tree"
listed=$("$zelk" inspect --list | tr '\n' ' ')
[[ $listed == "norv.benchscope~ norv.multiscope~ norv.scope~ " ]] || fail "inspect --list gave '$listed'"

# The plug-in folder searched is the moved tree's, and only that one.
searched=$("$zelk" inspect norv.nothing~ 2>&1 || true)
[[ $searched == *"(searched: $(dirname "$plugin"))"* ]] || fail "searched other folders: $searched"

warnings=$(groff -man -Tutf8 -ww -z "$tree/share/man/man1/zelk.1" 2>&1)
[[ -z $warnings ]] || fail "the man page has faults: $warnings"

# Completion, as bash asks for it: the words typed so far, the index of the one completed.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zelk
           printf "%s\n" "${COMPREPLY[@]}"' completion "$tree/share/bash-completion/completions/zelk" "$@"
}
expect_completion() {
  local expected=$1; shift
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  [[ $got == "$expected " ]] || fail "completing '$*' gave '$got', not '$expected'"
}
expect_completion "render" "$zelk" ren
expect_completion "--sample-rate" "$zelk" render --sample-r
expect_completion "--json" "$zelk" inspect --js
expect_completion "@mode" "$zelk" render -o x.png @mo
expect_completion "trigger" "$zelk" render norv.scope~ @mode tr
expect_completion "horizontal '\"horizontal and vertical\"'" "$zelk" render @grid h
expect_completion "square" "$zelk" render --signal squ
expect_completion "render inspect bench live help --man --bash-completion" "$zelk" help ""
# The class is the first word of the box text: the classes of the installed tree.
expect_completion "norv.benchscope~ norv.multiscope~ norv.scope~" "$zelk" inspect n
expect_completion "norv.benchscope~" "$zelk" render -o x.png norv.b
expect_completion "@trigger_mode" "$zelk" render norv.benchscope~ @trigger_mo
expect_completion "" "$zelk" render norv.scope~ n
# A setting's value is not the class.
expect_completion "@grid_line_width @grid @gridcolor" "$zelk" render @mode trigger @gr
echo "installed tree: all well"
