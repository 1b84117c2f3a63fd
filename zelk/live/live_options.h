// live_options.h -- the options of `zelk live`: every option of render (the inputs, the box, the
// outputs of --headless), some worded for live, and the audio server's own after them.
// --duration, when absent, means until the user stops it. Main thread.
#pragma once

#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/option_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelk::live {

struct live_options {
    zelk::cli::render_options render;
    std::vector<std::string> connect; // source ports for `in`, then `trigger`
    std::string client_name = "zelk";
    bool headless = false;
    bool no_server = false;         // pace the inputs by the host's own audio thread
    bool vector_size_given = false; // --vector-size was typed (render_options has a default)
    double scheduler_grain_ms = 0;  // 0: clocks are served as the audio arrives
};

// Live's own options, after render's.
const std::vector<zelk::cli::option_entry<live_options>>& live_own_option_table();

// The help of every option live takes, in the order of the help.
std::vector<zelk::cli::option_doc> live_option_docs();

// Its words from `first` on; nothing when they ask for its help. Throws usage_error, or
// unknown_option_error for an option that may be a misspelt attribute.
std::optional<live_options> parse_live(const std::vector<std::string>& args, size_t first);

// Throws usage_error for more --connect sources than the box has ports for (`channels` ports, one
// per channel, then the trigger port), or a trigger fed both by a port and a trigger option.
void check_connect_count(const live_options& options, int channels);

} // namespace zelk::live
