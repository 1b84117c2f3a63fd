#!/usr/bin/env bash
# Takes the README's screenshots of the `zelk live` window, docs/live-window.png (norv.scope~)
# and docs/live-window-bench.png (norv.benchscope~ with its trigger state and level), with the
# zelk of a build, on a private Xvfb display (no desktop needed, nothing shown on yours):
#     tools/make-live-screenshot.sh BUILD_FOLDER
# The box plays a built-in signal through the host's own audio thread (--no-server), so no
# audio server is needed either; Xvfb and zelk are stopped by their pids.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tools/make-live-screenshot.sh BUILD_FOLDER" >&2
  exit 2
fi
zelk="$(cd "$1" && pwd)/bin/zelk"
if [ ! -x "$zelk" ]; then
  echo "make-live-screenshot: no zelk in '$1/bin'; build first (make build)" >&2
  exit 2
fi
docs="$(cd "$(dirname "$0")/.." && pwd)/docs"
unset ZELK_PATH WAYLAND_DISPLAY

display=""
for number in $(seq 150 250); do
  [ -e "/tmp/.X$number-lock" ] || { display=$number; break; }
done
[ -n "$display" ] || { echo "make-live-screenshot: no free display number" >&2; exit 1; }

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
zelk_pid=""
stop() {
  [ -n "$zelk_pid" ] && kill "$zelk_pid" 2>/dev/null && wait "$zelk_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
trap stop EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# shot OUT.png WIDTHxHEIGHT ZELK-LIVE-ARGUMENTS...
shot() {
  local out="$docs/$1" size="$2"
  shift 2
  "$zelk" live --no-server --quiet "$@" >/dev/null &
  zelk_pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --class zelk 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "make-live-screenshot: the window did not show" >&2; exit 1; }
  xdotool windowsize --sync "$window" "${size%x*}" "${size#*x}"
  sleep 2 # the box fills, and the readouts have been refreshed since
  import -window "$window" "png:$out.tmp"
  mv "$out.tmp" "$out"
  xdotool key --window "$window" q || true
  wait "$zelk_pid" || true
  zelk_pid=""
  echo "screenshot: $out"
}

shot live-window.png 1040x560 --size 440x200 --signal sine:freq=3,amp=0.7 \
  'norv.scope~ @samples 22050 @grid "horizontal and vertical"'
shot live-window-bench.png 1040x640 --size 440x200 --signal square:freq=50,amp=0.6 \
  'norv.benchscope~ @trigger_mode normal @trigger_threshold 0.2 @samples 2400 @show_trigger 1 @grid "horizontal and vertical"'
