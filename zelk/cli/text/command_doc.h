// command_doc.h -- the help of a command: the one source of `zelk --help`, `zelk help CMD`, the
// man page and the bash completion. Each command gives its own (zelk/cli/commands/), and the
// command table (zelk/app/command_table.h) lists them in the order the help shows. Any thread.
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

// The doc of that name among `commands`; nullptr when there is none.
const command_doc* find_command_doc(const std::vector<command_doc>& commands, const std::string& name);

} // namespace zelk::cli
