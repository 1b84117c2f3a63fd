// help_text.h -- the help zelk prints and the manual page, both made from command_table.h.
// Help lines fit help_width columns. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace zelk::cli {

inline constexpr size_t help_width = 100;

std::string main_help();
// The help of one command by name; main_help() for "" or an unknown name.
std::string command_help(const std::string& name);
// zelk(1) in roff: the program, every command and every option.
std::string man_page();
std::string version_text();

// `text` as lines of at most `width` columns, each indented by `indent` spaces; a word longer
// than a line stands alone on it. Blank lines (paragraphs) are kept.
std::string wrap_text(const std::string& text, size_t indent, size_t width = help_width);

} // namespace zelk::cli
