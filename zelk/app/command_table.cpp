/*
 * Holds the program's commands and turns the words of a command line into something to run. The
 * first word is tried as a help or version option, then against the rows, and the matching row's
 * own parse reads the rest. Parsing runs no command: the caller gets a callable to invoke, or a
 * usage_error for words that fit nothing.
 */
#include "zelk/app/command_table.h"

#include "zelk/app/help_command.h"
#include "zelk/cli/commands/bench_command.h"
#include "zelk/cli/commands/inspect_command.h"
#include "zelk/cli/commands/render_command.h"
#include "zelk/cli/text/help_text.h"
#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/live/live_command.h"

#include <cstdio>

namespace zelk::app {
namespace {

using namespace zelk::cli;

// A near-miss hint, or else where to look.
std::string or_see(const std::string& hint, const std::string& where) {
    return hint.empty() ? " (see '" + where + "')" : hint;
}

// The text is made when the callable runs, not while parsing.
command_run printing(std::string (*text)()) {
    return [text] {
        std::fputs(text().c_str(), stdout);
        return 0;
    };
}

} // namespace

const std::vector<command>& commands() {
    static const std::vector<command> rows{
        render_command(), inspect_command(), bench_command(), zelk::live::live_command(), help_command(),
    };
    return rows;
}

const std::vector<command_doc>& command_docs() {
    static const std::vector<command_doc> docs = [] {
        std::vector<command_doc> all;
        for (const auto& row : commands()) all.push_back(row.doc);
        return all;
    }();
    return docs;
}

command_run parse_command_line(const std::vector<std::string>& args) {
    if (args.empty()) throw usage_error("no command given (see 'zelk --help')");
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") return [] { return run_help({}); };
    if (first == "--version" || first == "-V") return printing(version_text);
    for (const auto& row : commands()) {
        if (row.doc.name != first) continue;
        // Reading starts at index 1, past the command's name; an empty result means that command's
        // help is shown instead.
        if (std::optional<command_run> run = row.parse(args, 1)) return *run;
        return [name = row.doc.name] { return run_help({name}); };
    }
    // Tested after the rows so that near misses come from the options here and from command names
    // below; an empty word counts as an unknown command.
    if (!first.empty() && first[0] == '-') {
        std::vector<std::string> names;
        for (const auto& doc : program_doc().options) names.emplace_back(doc.name);
        throw usage_error("unknown option '" + first + "'" + or_see(did_you_mean(first, names), "zelk --help"));
    }
    std::vector<std::string> names;
    for (const auto& doc : command_docs()) names.push_back(doc.name);
    throw usage_error("unknown command '" + first + "'" + or_see(did_you_mean(first, names), "zelk --help"));
}

} // namespace zelk::app
