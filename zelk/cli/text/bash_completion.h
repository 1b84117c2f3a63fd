// bash_completion.h -- the bash completion script of zelk, made from the commands' docs.
//
// Commands and options come from the table, so they are never out of step with the parser;
// attribute names ('@mo' -> '@mode') and enumeration values ('@mode tr' -> 'trigger') are asked
// of `zelk inspect --json CLASS` while completing, so they are those of the plug-in installed.
// It completes from the words as the user typed them, whether or not bash split them at '@',
// ':' or '=' (it does when hostcomplete is on, as in a bash without the bash-completion package).
// Any thread.
#pragma once

#include "zelk/cli/text/command_doc.h"

#include <string>
#include <vector>

namespace zelk::cli {

std::string bash_completion_script(const std::vector<command_doc>& commands);

} // namespace zelk::cli
