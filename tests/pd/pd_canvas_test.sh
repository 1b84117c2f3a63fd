#!/usr/bin/env bash
# Under Xvfb, Pd with its GUI shows the box's picture on the canvas: the trace's colour is found
# on screen, all of it inside one box-sized rectangle where the patch puts the box; and after a
# run of frames that each change a band of rows only, the screen holds exactly the picture the box
# painted last.
#     pd_canvas_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/norv-pd-XXXXXX")
xvfb_pid=
pd_pid=
cleanup() {
  [[ -n $pd_pid ]] && kill "$pd_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cat >"$work/shot.pd" <<'PATCH'
#N canvas 0 0 500 300 12;
#X obj 30 20 osc~ 220;
#X obj 30 70 norv.scope~ @samples 441 @grid 3;
#X obj 300 20 loadbang;
#X msg 300 50 \; pd dsp 1;
#X connect 0 0 1 0;
#X connect 2 0 3 0;
PATCH

# A display number nobody holds, and the server's socket before anything connects to it.
number=$((90 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
display=:$number
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -S /tmp/.X11-unix/X$number ]] && break
  sleep 0.1
done
DISPLAY=$display pd -nosound -nrt -noprefs -path "$build/pd" -lib norv/norv -open "$work/shot.pd" >"$work/pd.log" 2>&1 &
pd_pid=$!
# The GUI comes up, then the box paints at its own interval.
found=
for _ in $(seq 1 60); do
  sleep 0.5
  DISPLAY=$display import -window root "$work/shot.png" 2>/dev/null || continue
  # The active trace colour (0.36 0.92 0.62) alone, white on black, trimmed to where it is.
  found=$(convert "$work/shot.png" -fuzz 10% -fill black +opaque 'rgb(92,235,158)' -fill white -opaque 'rgb(92,235,158)' \
    -trim -format '%w %h %X %Y' info: 2>/dev/null || true)
  read -r w h _ _ <<<"$found"
  # A loaded machine may show the box half painted: wait for the whole trace.
  [[ -n $found && $w -gt 100 && $h -gt 20 ]] && break
done
read -r w h x y <<<"${found//+/}"
[[ -n $found && $w -gt 100 && $h -gt 20 ]] || fail "the trace is not on the canvas (found: '$found'); $(cat "$work/pd.log")"
((w <= 184 && h <= 68)) || fail "the trace colour is spread over ${w}x$h, more than the box"
# The box sits 30 pixels from the canvas's left edge, below Pd's menu bar; the first column the
# trace lights may lie a little inside the box, depending on the frame the screenshot caught.
((x >= 30 && x <= 60 && y >= 70)) || fail "the trace is at +$x+$y, not where the box is"
echo "ok: the canvas shows the trace in the box (${w}x$h at +$x+$y)"
kill "$pd_pid" 2>/dev/null || true
wait "$pd_pid" 2>/dev/null || true
pd_pid=

# A quiet trace moves only the middle rows from frame to frame. The run stops, then the box
# writes what it shows; the screen must hold those pixels, every one (the inside of the box: its
# outline is drawn over the edge and the rounded corners show the canvas through).
cat >"$work/rows.pd" <<'PATCH'
#N canvas 0 0 500 300 12;
#X obj 30 20 osc~ 220;
#X obj 30 50 *~ 0.3;
#X obj 30 120 norv.scope~ @samples 441 @grid 3;
#X obj 300 20 loadbang;
#X msg 300 50 \; pd dsp 1;
#X obj 300 80 delay 2000;
#X msg 300 110 \; pd dsp 0;
#X obj 300 140 delay 1000;
#X msg 250 80 writepicture shown.png;
#X connect 0 0 1 0;
#X connect 1 0 2 0;
#X connect 3 0 4 0;
#X connect 3 0 5 0;
#X connect 5 0 6 0;
#X connect 5 0 7 0;
#X connect 7 0 8 0;
#X connect 8 0 2 0;
PATCH
DISPLAY=$display pd -nosound -nrt -noprefs -path "$build/pd" -lib norv/norv -open "$work/rows.pd" >"$work/pd.log" 2>&1 &
pd_pid=$!
for _ in $(seq 1 100); do
  [[ -f $work/shown.png ]] && break
  sleep 0.1
done
[[ -f $work/shown.png ]] || fail "the box wrote no picture; $(cat "$work/pd.log")"
sleep 0.5 # Tk draws what it was sent
DISPLAY=$display import -window root "$work/rows-shot.png" || fail "no screenshot"
convert "$work/shown.png" -crop 164x48+10+10 +repage "$work/inside.png"
convert "$work/rows-shot.png" -crop 320x260+0+0 +repage "$work/corner.png"
# The best place of the box's inside on screen, and how many pixels differ there.
found=$(compare -metric AE -subimage-search "$work/corner.png" "$work/inside.png" null: 2>&1 || true)
[[ $found =~ ^0\ @ ]] || fail "the screen does not show the box's last picture (differing pixels at the best place: '$found')"
echo "ok: the screen shows the box's last picture, pixel for pixel (at ${found#0 @ })"
