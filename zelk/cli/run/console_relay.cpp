/*
 * Drains the runtime's console and passes each line on: errors go to standard error and are
 * counted, other lines go to standard output when printing is on, and then the listener and the
 * kept list get their turn.
 */
#include "zelk/cli/run/console_relay.h"

#include <cstdio>

namespace zelk::cli {

console_relay::console_relay(bool print_posts, bool keep) : print_posts_(print_posts), keep_(keep) {}

void console_relay::flush() {
    std::vector<zelk::console_line> lines = zelk::console_lines();
    if (lines.empty()) return;
    zelk::console_clear();
    for (auto& line : lines) {
        const char* source = line.class_name.empty() ? "zelk" : line.class_name.c_str();
        if (line.level == zelk::console_level::error) {
            ++errors_;
            std::fprintf(stderr, "%s: error: %s\n", source, line.text.c_str());
        } else if (print_posts_) {
            std::fprintf(stdout, "%s: %s%s\n", source, line.level == zelk::console_level::warning ? "warning: " : "",
                         line.text.c_str());
        }
        if (listener_) listener_(line);
        // Moving the line out comes last, because the printing and the listener above still read
        // it.
        if (keep_) kept_.push_back(std::move(line));
    }
}

} // namespace zelk::cli
