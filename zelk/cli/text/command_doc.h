// command_doc.h -- every command of zelk with its help: the one source of `zelk --help`,
// `zelk help CMD`, the man page and the bash completion.
//
// A new command adds its command_doc to command_docs() (command_table.cpp) with the docs of its
// option table, and its parser to parse_command_line. Any thread; the table is constant.
#pragma once

#include "zelk/cli/text/option_table.h"

#include <string>
#include <vector>

namespace zelk::cli {

// A titled block after the options ("signals", "examples"), shown line for line as written.
struct help_section {
    std::string title;
    std::string text; // lines of at most 80 columns, each ending in '\n': they stand as written
};

struct command_doc {
    std::string name;        // "render"; "zelk" for the program itself
    std::string synopsis;    // what follows "zelk render " in the usage line
    std::string summary;     // one line for the list of commands
    std::string description; // paragraphs with a blank line between; wrapped when shown
    std::vector<option_doc> options;
    std::vector<help_section> sections;
};

// zelk itself: its usage, its own options, where plug-ins are found, exit status.
const command_doc& program_doc();

// The commands, in the order `zelk --help` lists them.
const std::vector<command_doc>& command_docs();

// nullptr when there is no such command.
const command_doc* find_command_doc(const std::string& name);

std::vector<std::string> command_names();

} // namespace zelk::cli
