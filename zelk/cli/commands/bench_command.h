// bench_command.h -- `zelk bench`: many boxes of one object in one host, and what they cost.
//
// Creates K boxes from the same box text, feeds each the same built-in signal, lets every box
// repaint at its own interval (the object's timers decide, as in a render) for S seconds of
// audio, in virtual time or in real time, and reports CPU per instance per audio second, the
// real-time factor, resident memory per instance and its growth in the second half of the run
// (a backlog that grows), and paints per view; in real time also the late paints (later than the
// interval plus one frame, or never made) and the
// audio blocks the host did not deliver. Figures are measured, never judged: the command
// succeeds whatever they are.
// Main thread; the runtime is one per process, so one bench per process.
#pragma once

#include "zelk/cli/text/command.h"
#include "zelk/cli/text/option_table.h"
#include "zelk/cli/text/test_signal.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct bench_options {
    std::string box_text = "norv.scope~";
    int instances = 1;
    double duration_s = 10.0;
    bool realtime = false;
    bool json = false;
    std::optional<test_signal> signal;     // default_signal() when not given
    std::vector<std::string> plugin_paths; // --path, in order
};

// Its options, with their help; the order is the order of the help.
const std::vector<option_entry<bench_options>>& bench_option_table();

// Returns the exit status (0). Throws usage_error for what the user can get wrong (a box that
// cannot be created, an error posted while it is); interrupted by the usual signals.
int run_bench(const bench_options& options);

// Its words from `first` on; nothing when they ask for its help. Throws usage_error.
std::optional<bench_options> parse_bench(const std::vector<std::string>& args, size_t first);

// Its row of the command table.
command bench_command();

} // namespace zelk::cli
