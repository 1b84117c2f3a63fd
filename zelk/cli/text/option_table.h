// option_table.h -- the options of a command, each with its help text, in one table.
//
// The parser, `zelk help CMD`, the man page, the bash completion and the check of the README
// all read these tables, so an option and its description exist in one place only. A command
// declares its options as option_entry<ITS_OPTIONS> rows (see run_options.cpp:
// render_option_table) and lists their docs in its command_doc (see command_doc.h). Any thread;
// the tables are constant.
#pragma once

#include "zelk/cli/text/usage_error.h"

#include <functional>
#include <string>
#include <vector>

namespace zelk::cli {

// What the user sees of one option.
struct option_doc {
    const char* name;            // "--fps"
    const char* short_name;      // "-o", or nullptr
    const char* value_name;      // "N", "FILE", "DIR", ...; nullptr for an option without value
    const char* help;            // one or more sentences, wrapped to the page when shown
    const char* group = nullptr; // a heading ("time") that this option starts, or nullptr
};

// One row of a command's table: the doc and how its value lands in the command's options.
template <class Options>
struct option_entry {
    option_doc doc;
    void (*apply)(Options& options, const std::string& value); // throws usage_error for a bad value
};

template <class Options>
std::vector<option_doc> docs_of(const std::vector<option_entry<Options>>& table) {
    std::vector<option_doc> docs;
    for (const auto& entry : table) docs.push_back(entry.doc);
    return docs;
}

// An option that no near name of the command's table explains. The caller may know other near
// names (the attributes of the box's class: '--sampels' for '@samples') and say so; what() is
// the message without them.
struct unknown_option_error : usage_error {
    unknown_option_error(const std::string& option, const std::string& command,
                         const std::vector<std::string>& option_names, std::vector<std::string> words,
                         std::vector<std::string> plugin_paths);
    std::string option, command;
    std::vector<std::string> words;        // the other words of the command line (box text)
    std::vector<std::string> plugin_paths; // from --path
};

// The words of one command's arguments that are not options, and what else the scan found.
struct scanned_words {
    std::vector<std::string> words; // box text, in order
    bool wants_help = false;        // -h or --help among them
    std::string unknown_option;     // the first option not in the table, "" when none; the
                                    // scan goes on after it, so that `words` are all there
};

// Walks args[first...]: options through `docs` (apply(index, value) for each, value "" for one
// without value), every other word into `words`. Shape: a value follows its option as the next
// argument or after '=' ("--fps=50"); "--" ends the options; "-" and a word that looks like a
// negative number ("-1") are words. A near miss of a known option is a usage_error that names it.
scanned_words scan_options(const std::vector<std::string>& args, size_t first, const std::string& command,
                           const std::vector<option_doc>& docs,
                           const std::function<void(size_t index, const std::string& value)>& apply);

template <class Options>
scanned_words scan_options(const std::vector<std::string>& args, size_t first, const std::string& command,
                           const std::vector<option_entry<Options>>& table, Options& target) {
    return scan_options(args, first, command, docs_of(table),
                        [&](size_t index, const std::string& value) { table[index].apply(target, value); });
}

} // namespace zelk::cli
