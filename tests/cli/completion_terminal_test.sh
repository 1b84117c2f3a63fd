#!/usr/bin/env bash
# zelk's bash completion as a user meets it: keys typed into an interactive bash in a terminal
# (tmux), and the screen read back, in a plain bash (where '@' splits words) and in one with the
# bash-completion package loaded.
#     completion_terminal_test.sh BUILD_FOLDER
set -euo pipefail

build=$(cd "$1" && pwd)
completion=$build/share/bash-completion/completions/zelk
package=/usr/share/bash-completion/bash_completion
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-completion-XXXXXX")
server=  # the socket of the running tmux server, in the work folder
# One tmux server for each set-up, each ended through its own socket.
end_server() { [[ -z $server ]] || tmux -S "$server" kill-server 2>/dev/null || true; }
trap 'end_server; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v tmux >/dev/null || fail "tmux is not installed (make deps)"
[[ -f $package ]] || fail "the bash-completion package is not installed (make deps)"
[[ -f $completion ]] || fail "$completion is not built"

screen() { tmux -S "$server" capture-pane -p -t zelk | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }
# Waits up to thirty seconds (a loaded machine runs zelk slowly) for the screen to be
# `expected` (lines, trailing spaces dropped).
wait_for_screen() {
  local expected=$1 what=$2
  for _ in $(seq 300); do
    [[ $(screen) == "$expected" ]] && return
    sleep 0.1
  done
  fail "$what: the screen shows
$(screen)
not
$expected"
}

# Waits up to thirty seconds for the screen's last line to be `expected`.
wait_for_last_line() {
  local expected=$1 what=$2
  for _ in $(seq 300); do
    [[ $(screen | tail -n 1) == "$expected" ]] && return
    sleep 0.1
  done
  fail "$what: the screen ends with
$(screen | tail -n 1)
not
$expected"
}

# One line typed, then the keys that ask for completions, and the screen that follows.
cases=(
  'zelk render norv.scope~ @mo|Tab|$ zelk render norv.scope~ @mode'
  'zelk render norv.scope~ @mode |Tab Tab|$ zelk render norv.scope~ @mode
history  trigger
$ zelk render norv.scope~ @mode'
  'zelk render norv.scope~ @mode tr|Tab|$ zelk render norv.scope~ @mode trigger'
  'zelk render -o x.png @mo|Tab|$ zelk render -o x.png @mode'
  'zelk render norv.benchscope~ @trigger_mo|Tab|$ zelk render norv.benchscope~ @trigger_mode'
  'zelk render norv.benchscope~ @trigger_mode |Tab Tab|$ zelk render norv.benchscope~ @trigger_mode
auto    normal  single
$ zelk render norv.benchscope~ @trigger_mode'
  'zelk render --sample-r|Tab|$ zelk render --sample-rate'
  'zelk render -o x.png norv.b|Tab|$ zelk render -o x.png norv.benchscope~'
  'zelk render @grid h|Tab Tab|$ zelk render @grid h
'"'\"horizontal and vertical\"'"'  horizontal
$ zelk render @grid h'
)

for setup in plain bash-completion; do
  end_server
  server=$work/tmux-$setup
  tmux -S "$server" -f /dev/null new-session -d -s zelk -x 160 -y 40 \
    env -i HOME="$work" TERM=xterm PATH="$build/bin:/usr/bin:/bin" PS1='$ ' bash --norc --noprofile
  start="source $completion; clear"
  [[ $setup == bash-completion ]] && start="source $package; $start"
  tmux -S "$server" send-keys -t zelk "$start" Enter
  wait_for_screen '$' "$setup: $start"
  for entry in "${cases[@]}"; do
    IFS='|' read -r line keys expected <<<"${entry%%$'\n'*}"
    [[ $entry == *$'\n'* ]] && expected+=$'\n'${entry#*$'\n'}
    # Ctrl+C gives a fresh prompt; on a loaded machine wait for it before typing the next line.
    tmux -S "$server" send-keys -t zelk C-c
    wait_for_last_line '$' "$setup: a fresh prompt"
    tmux -S "$server" send-keys -t zelk 'clear' Enter
    wait_for_screen '$' "$setup: a clear screen"
    tmux -S "$server" send-keys -t zelk -l "$line"
    wait_for_screen "\$ ${line%" "}" "$setup: typing '$line'"
    for key in $keys; do
      tmux -S "$server" send-keys -t zelk "$key"
      sleep 0.3 # bash tells a double Tab from two single ones by the second arriving while it waits
    done
    wait_for_screen "$expected" "$setup: completing '$line' with $keys"
  done
done
echo "completion in a terminal: all well"
