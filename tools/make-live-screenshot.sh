#!/usr/bin/env bash
# Takes the README's screenshot of the `zelk live` window, docs/live-window.png, with the zelk
# of a build, on a private Xvfb display (no desktop needed, nothing shown on yours):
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
out="$(cd "$(dirname "$0")/.." && pwd)/docs/live-window.png"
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

"$zelk" live --no-server --quiet --size 440x200 --signal sine:freq=3,amp=0.7 \
  'norv.scope~ @samples 22050 @grid "horizontal and vertical"' >/dev/null &
zelk_pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --class zelk 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "make-live-screenshot: the window did not show" >&2; exit 1; }
xdotool windowsize --sync "$window" 1000 320
sleep 1.5 # half a second of history fills the box
import -window "$window" "png:$out.tmp"
mv "$out.tmp" "$out"
xdotool key --window "$window" q || true
echo "screenshot: $out"
