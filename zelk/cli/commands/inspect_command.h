// inspect_command.h -- `zelk inspect`: a class as the host's inspector shows it. Main thread.
#pragma once

#include "zelk/cli/text/command.h"
#include "zelk/cli/text/option_table.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct inspect_options {
    std::string box_text; // the default class's when not given; empty with --list
    bool json = false;
    bool list = false; // the classes on the search path instead of one class
    std::vector<std::string> plugin_paths;
};

// Its options, with their help; the order is the order of the help.
const std::vector<option_entry<inspect_options>>& inspect_option_table();

// Returns the exit status (0); throws usage_error for an unknown class or bad box text.
int run_inspect(const inspect_options& options);

// Its words from `first` on; nothing when they ask for its help. Throws usage_error.
std::optional<inspect_options> parse_inspect(const std::vector<std::string>& args, size_t first);

// Its row of the command table.
command inspect_command();

} // namespace zelk::cli
