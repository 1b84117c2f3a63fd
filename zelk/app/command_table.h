// command_table.h -- the commands of zelk, one row each, and the reading of its command line.
//
// A new command is one file in zelk/cli/commands/ that makes its row (name and help, parse, run:
// zelk/cli/text/command.h) and one row in commands() (command_table.cpp); its help, the man
// page and the bash completion follow from the row. Main thread.
#pragma once

#include "zelk/cli/text/command.h"
#include "zelk/cli/text/command_doc.h"

#include <string>
#include <vector>

namespace zelk::app {

// The rows, in the order `zelk --help` lists them.
const std::vector<zelk::cli::command>& commands();

// The docs of the rows, in the same order.
const std::vector<zelk::cli::command_doc>& command_docs();

// args excludes the program name: zelk [--help | --version] COMMAND [OPTIONS] [BOX TEXT...].
// What the words ask for, ready to run. Throws usage_error, or unknown_option_error for an
// option that may be a misspelt attribute.
zelk::cli::command_run parse_command_line(const std::vector<std::string>& args);

} // namespace zelk::app
