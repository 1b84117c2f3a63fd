// help_text.h -- the help zelk prints and the manual page, both made from the commands' docs
// (command_doc.h), in the order of the command table.
// Help lines fit the width asked for: the terminal's, up to help_width columns. Any thread.
#pragma once

#include "zelk/cli/text/command_doc.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zelk::cli {

// The widest help, and the width of help written anywhere but to a terminal.
inline constexpr size_t help_width = 100;
// Narrower terminals still get help this wide: the option texts start at column 28.
inline constexpr size_t min_help_width = 48;

// The width for help written to `fd`: for a terminal, COLUMNS when it is a positive number,
// else the terminal's own width, kept within min_help_width..help_width; help_width otherwise.
size_t help_width_for(int fd);

// Both fill `width` columns; the examples of their sections stand as written.
std::string main_help(const std::vector<command_doc>& commands, size_t width = help_width);
// The help of one command by name; main_help() for "" or an unknown name.
std::string command_help(const std::vector<command_doc>& commands, const std::string& name, size_t width = help_width);
// zelk(1) in roff: the program, every command and every option.
std::string man_page(const std::vector<command_doc>& commands);
std::string version_text();

// `text` as lines of at most `width` columns, each indented by `indent` spaces; a word longer
// than a line stands alone on it. Blank lines (paragraphs) are kept.
std::string wrap_text(const std::string& text, size_t indent, size_t width = help_width);

} // namespace zelk::cli
