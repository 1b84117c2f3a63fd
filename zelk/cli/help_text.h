// help_text.h -- what `zelk --help`, `zelk render --help` and `zelk inspect --help` print.
// Any thread.
#ifndef ZELK_CLI_HELP_TEXT_H
#define ZELK_CLI_HELP_TEXT_H

#include <string>

namespace zelk::cli {

std::string main_help();
std::string render_help();
std::string inspect_help();
std::string version_text();

} // namespace zelk::cli

#endif // ZELK_CLI_HELP_TEXT_H
