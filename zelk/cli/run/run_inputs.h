// run_inputs.h -- settling what a render feeds and for how long.
//
// The audio rate and the length come from the options, else from the input file (the first
// inlet's, else the trigger's), else 44100 Hz and one second. Files are read up front, only
// the channels used and only as far as the render goes; a file shorter than the render is
// followed by silence; the render ends with its last frame, in a short last block when it is
// not a whole number of blocks. Samples are fed one per frame whatever the file's own rate: a file at
// another rate plays faster or slower, with a warning. Main thread.
#pragma once

#include "zelk/cli/run/inlet_feed.h"
#include "zelk/cli/run/run_options.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct run_inputs {
    double sample_rate = 44100;
    double duration_s = 1;
    int64_t frames = 44100;            // the frames the render covers: duration_s at sample_rate
    inlet_feed value;                  // the first inlet
    std::optional<inlet_feed> trigger; // the second inlet, when it is connected
    // Channels 2 and up of the input file (at most most_inlet_channels in all), for a box with
    // more inlets; empty with --channel, which picks one channel of the file.
    std::vector<inlet_feed> file_channels;
    std::vector<std::string> warnings; // for standard error
};

// `signal_inlets`: the box's signal inlets; of a file without --channel, channels 2 and up are
// read only for a box with more than two, one for each inlet before the trigger inlet.
// Throws usage_error for a missing or unreadable file, a channel the file lacks, or a sample
// rate zelk does not run at.
run_inputs prepare_inputs(const render_options& options, int signal_inlets = 2);

} // namespace zelk::cli
