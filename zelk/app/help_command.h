// help_command.h -- `zelk help`: the help of a command or of zelk, the man page, or the bash
// completion, all made from the command table. Main thread.
#pragma once

#include "zelk/cli/text/command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelk::app {

// What `zelk help` prints: the help of a command (or of zelk), the man page, or the bash
// completion script.
enum class help_format { text, man_page, bash_completion };

struct help_request {
    std::string topic; // "" for zelk, or a command's name, for help_format::text
    help_format format = help_format::text;
};

// Its words from `first` on. Throws usage_error for an unknown command or option.
std::optional<help_request> parse_help(const std::vector<std::string>& args, size_t first);

// Prints the help asked for on standard output; returns 0.
int run_help(const help_request& request);

// Its row of the command table.
zelk::cli::command help_command();

} // namespace zelk::app
