#include "zelk/cli/help_text.h"

#include "zelk/cli/test_signal.h"

#ifndef ZELK_VERSION
#define ZELK_VERSION "0.0.0"
#endif

namespace zelk::cli {

std::string version_text() { return std::string("zelk ") + ZELK_VERSION + "\n"; }

std::string main_help() {
    return R"(usage: zelk [--help | --version] COMMAND [OPTIONS] [BOX TEXT]

zelk is the reference host for norv.scope~: it loads the plug-in as a host does,
feeds it audio in virtual time and renders what the box draws.

commands:
  render    run an object on audio and write what it shows (PNG, frames, WebP)
  inspect   show a class as the host's inspector does: attributes, messages, ports
  help CMD  the options of a command (same as 'zelk CMD --help')

options:
  -h, --help     this text
  -V, --version  the version

Plug-ins are found by class name (CLASS.so) in: the folders of ZELK_PATH
(':'-separated), those given with --path, then the plug-in folder of this build.
Exit status: 0 on success, 2 on any error.
)";
}

std::string render_help() {
    return R"(usage: zelk render [OPTIONS] ['BOX TEXT']

Creates the object from BOX TEXT as a patcher typing it into a box would
(default 'norv.scope~'; settings alone, '@mode trigger', are for it), connects its signal inlets, runs audio in virtual time
(much faster than real time; the scope's own timers decide when it paints) and
writes what the box shows.

input (first inlet):
  -i, --input FILE          an audio file (WAV, AIFF, FLAC, Ogg, ...: what libsndfile reads)
  -c, --channel N           the channel of FILE to use, from 1 (default 1)
  -s, --signal SIGNAL       a built-in test signal instead (default: sine:freq=4,amp=0.8)
trigger (second inlet; left unconnected unless one of these is given):
      --trigger-input FILE  an audio file for the trigger inlet
      --trigger-channel N   the channel of --trigger-input FILE, or else of --input FILE
  -t, --trigger SIGNAL      a built-in test signal for the trigger inlet
time:
  -d, --duration SECONDS    how much audio to run (default: the input file's length, or 1)
  -r, --sample-rate HZ      the audio rate (default: the input file's rate, or 44100);
                            files are played sample for sample, never resampled
      --vector-size N       frames per audio block (default 64)
box:
      --size WxH            resize the box as a user dragging its corner (default 184x68)
      --scale S             device pixel ratio of the view, 1 or 2 (up to 4)
      --set 'TIME ATTR VALUES'
                            set an attribute at TIME seconds, as a message box would;
                            repeatable, e.g. --set '0.5 mode trigger' --set '1 active 0'
output (each appears whole or not at all):
  -o, --out FILE.png        the box as it is at the end of the render, painted then
      --frames DIR          one PNG per frame: DIR/frame-00000.png, frame-00001.png, ...
      --animation FILE.webp an animated WebP of the frames, looping
      --fps N               frames per second for --frames and --animation (default 25)
report:
      --bangs               print every bang of the outlet: its time in seconds and the
                            audio engine's sample count when it left
      --measure             min, max, peak-to-peak, RMS, DC and the fundamental of the
                            shown samples, and the trigger rate over the render
      --json                print the report as one JSON object instead of text
  -q, --quiet               no progress bar and no posted console lines (errors still show)
  -p, --path DIR            also look for plug-ins in DIR (repeatable)

signals: NAME[:KEY=VALUE,...]; each shape with the keys it takes and their defaults:
)" + signal_keys_help() +
           R"(  freq and to are in Hz, phase in degrees, time in seconds per sweep, duty the
  fraction of a cycle at +amp; noise is uniform in -amp..amp, the same for the same seed.

examples:
  zelk render -o sine.png --signal sine:freq=440,amp=0.8 'norv.scope~ @samples 441'
  zelk render -i take.wav --channel 2 --frames frames/ 'norv.scope~ @grid 3'
  zelk render --signal square:freq=20 --bangs --measure 'norv.scope~ @mode trigger @samples 512'
)";
}

std::string inspect_help() {
    return R"(usage: zelk inspect [OPTIONS] ['BOX TEXT']

Shows the class of BOX TEXT (default 'norv.scope~') as the host's inspector does:
every attribute with its label, type, style, default, value list and save flag,
the messages the class understands, and the inlets and outlets with the texts an
instance gives for them.

options:
      --json      print one JSON object instead of the table
  -p, --path DIR  also look for plug-ins in DIR (repeatable)
)";
}

} // namespace zelk::cli
