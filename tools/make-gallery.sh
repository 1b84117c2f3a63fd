#!/usr/bin/env bash
# Renders the picture gallery of norv.scope~, norv.benchscope~ and norv.multiscope~ into docs/gallery/ with the zelk of a build:
#     tools/make-gallery.sh BUILD_FOLDER        (make demo runs it with the default build)
# Every picture comes from a built-in signal, so the gallery is the same on every run.
# The README shows these exact commands beside the pictures; keep the two in step.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tools/make-gallery.sh BUILD_FOLDER" >&2
  exit 2
fi
zelk="$(cd "$1" && pwd)/bin/zelk"
if [ ! -x "$zelk" ]; then
  echo "make-gallery: no zelk in '$1/bin'; build first (make build)" >&2
  exit 2
fi
gallery="$(cd "$(dirname "$0")/.." && pwd)/docs/gallery"
mkdir -p "$gallery"
cd "$gallery"
# Only the build's own plug-in, whatever the caller's environment holds.
unset ZELK_PATH

# Shows each command as it would be typed, quoting the words that need it.
render() {
  local shown="zelk render" word
  for word in "$@"; do
    case "$word" in
      *[[:space:]\"\']*) shown+=" '$word'" ;;
      *) shown+=" $word" ;;
    esac
  done
  echo "$shown"
  "$zelk" render --quiet "$@"
}

render --scale 2 --signal sine:freq=4,amp=0.7 -o history.png
render --scale 2 --signal square:freq=110,amp=0.6 -o trigger.png 'norv.scope~ @mode trigger @samples 1000'
render --scale 2 --signal triangle:freq=3,amp=0.7 -o grid-horizontal.png 'norv.scope~ @grid horizontal'
render --scale 2 --signal triangle:freq=3,amp=0.7 -o grid-vertical.png 'norv.scope~ @grid vertical'
render --scale 2 --signal triangle:freq=3,amp=0.7 -o grid-both.png 'norv.scope~ @grid "horizontal and vertical"'
render --scale 2 --signal chirp:freq=1,to=90,amp=0.7 -o smooth-off.png 'norv.scope~ @smooth off'
render --scale 2 --signal chirp:freq=1,to=90,amp=0.7 -o smooth-farthest.png 'norv.scope~ @smooth farthest'
render --scale 2 --signal chirp:freq=1,to=90,amp=0.7 -o smooth-average.png 'norv.scope~ @smooth average'
render --scale 2 --signal chirp:freq=200,to=300,amp=0.7 -o decay.png \
  'norv.scope~ @mode trigger @samples 441 @decay_time 150 @grid 3'
render --scale 2 --duration 2 --signal sine:freq=4,amp=0.7 --set '1.5 active 0' -o inactive.png
render --signal sine:freq=4,amp=0.7 -o scale-1.png
render --scale 2 --duration 2 --signal sine:freq=3,amp=0.7 --animation rolling.webp \
  'norv.scope~ @samples 22050 @grid 3'
# norv.benchscope~: the trigger controls.
render --scale 2 --signal sine:freq=20,amp=0.4 -o bench-auto.png \
  'norv.benchscope~ @samples 4410 @trigger_threshold 0.6 @grid 3'
render --scale 2 --signal square:freq=50,amp=0.5,noise=0.12 -o bench-hysteresis-0.png \
  'norv.benchscope~ @samples 1764 @trigger_threshold 0.45 @decay_time 400 @grid 3'
render --scale 2 --signal square:freq=50,amp=0.5,noise=0.12 -o bench-hysteresis-0.2.png \
  'norv.benchscope~ @samples 1764 @trigger_threshold 0.45 @hysteresis 0.2 @decay_time 400 @grid 3'
render --scale 2 --signal sine:freq=110,amp=0.6 --trigger square:freq=330 -o bench-holdoff-0.png \
  'norv.benchscope~ @samples 802 @trigger_position 0.9 @decay_time 400 @grid 3'
render --scale 2 --signal sine:freq=110,amp=0.6 --trigger square:freq=330 -o bench-holdoff-8.png \
  'norv.benchscope~ @samples 802 @trigger_position 0.9 @holdoff 8 @decay_time 400 @grid 3'
render --scale 2 --signal square:freq=20,amp=0.6 -o bench-position-0.1.png \
  'norv.benchscope~ @samples 4410 @trigger_position 0.1 @grid 3'
render --scale 2 --signal square:freq=20,amp=0.6 -o bench-position-0.5.png \
  'norv.benchscope~ @samples 4410 @trigger_position 0.5 @grid 3'
render --scale 2 --signal chirp:freq=5,to=200,amp=0.6 -o bench-single.png \
  'norv.benchscope~ @trigger_mode single @samples 4410 @grid 3'
render --scale 2 --signal chirp:freq=5,to=200,amp=0.6 --send '0.6 arm' -o bench-single-armed.png \
  'norv.benchscope~ @trigger_mode single @samples 4410 @grid 3'
# norv.multiscope~: four channels over one grid, triggered from channel 2; lanes; a 3:2 Lissajous
# figure drifting slowly, with its trail; the goniometer of pink noise with one channel delayed.
render --scale 2 --size 184x136 --signal sine:freq=50,amp=0.7 --inlet 2=square:freq=50,amp=0.4 \
  --inlet 3=triangle:freq=100,amp=0.5 --inlet 4=saw:freq=25,amp=0.3,offset=-0.5 -o multi-time.png \
  'norv.multiscope~ 4 @trigger_source 2 @samples 2205 @grid 3'
render --scale 2 --size 184x204 --signal sine:freq=50,amp=0.7 --inlet 2=square:freq=50,amp=0.6 \
  --inlet 3=triangle:freq=100,amp=0.8 --inlet 4=noise:amp=0.5 -o multi-lanes.png \
  'norv.multiscope~ 4 @display lanes @trigger_source 2 @samples 2205 @grid 3'
render --scale 2 --size 136x136 --signal sine:freq=300,amp=0.8 --inlet 2=sine:freq=200.2,amp=0.8 -o multi-xy.png \
  'norv.multiscope~ 2 @display xy @samples 441 @decay_time 300 @grid 3'
# The stereo file is made here, the same on every run (sox -R), and removed afterwards.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "sox -R -n -r 44100 -c 1 -b 16 mono.wav synth 1 pinknoise vol 0.6"
sox -R -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 1 pinknoise vol 0.6
echo "sox mono.wav -c 2 delayed.wav remix 1 1 delay 0 0.0003"
sox "$work/mono.wav" -c 2 "$work/delayed.wav" remix 1 1 delay 0 0.0003
echo "zelk render --scale 2 --size 136x136 -i delayed.wav -o multi-goniometer.png 'norv.multiscope~ 2 @display goniometer @samples 2205 @decay_time 300 @plot dots'"
"$zelk" render --quiet --scale 2 --size 136x136 -i "$work/delayed.wav" -o multi-goniometer.png \
  'norv.multiscope~ 2 @display goniometer @samples 2205 @decay_time 300 @plot dots'
echo "gallery: $gallery"
