// command.h -- a zelk command as one row of the command table: its name and help, how it reads
// the words after its name, and what it runs with the options read.
//
// A command's own file (zelk/cli/commands/, or zelk/live/ for live) makes its row with
// command_row(), and zelk/app/command_table.cpp lists the rows. Main thread.
#pragma once

#include "zelk/cli/text/command_doc.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelk::cli {

// A command read from its words, ready to run: returns the exit status.
using command_run = std::function<int()>;

struct command {
    command_doc doc; // its name and help
    // Reads args from `first` (the word after the command's name) on; nothing when they ask for
    // the command's help. Throws usage_error.
    std::function<std::optional<command_run>(const std::vector<std::string>& args, size_t first)> parse;
};

// The row of a command that reads its words into Options and runs with them.
template <class Options>
command command_row(command_doc doc, std::optional<Options> (*parse)(const std::vector<std::string>&, size_t),
                    int (*run)(const Options&)) {
    return {std::move(doc), [parse, run](const std::vector<std::string>& args, size_t first) {
                std::optional<command_run> ready;
                if (std::optional<Options> options = parse(args, first)) {
                    ready = [options = std::move(*options), run] { return run(options); };
                }
                return ready;
            }};
}

} // namespace zelk::cli
