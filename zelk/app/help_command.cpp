/*
 * Handles the 'help' command: parse_help turns its one optional word into a request, and run_help
 * renders that request from the command table and prints it. A request holds either a topic or a
 * format other than text, since the two format switches clear the topic. help_doc describes the
 * command itself and serves both its table row and the hints for its mistyped options.
 */
#include "zelk/app/help_command.h"

#include "zelk/app/command_table.h"
#include "zelk/cli/text/bash_completion.h"
#include "zelk/cli/text/help_text.h"
#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/usage_error.h"

#include <cstdio>
#include <unistd.h>

namespace zelk::app {
namespace {

using namespace zelk::cli;

// A near-miss hint, or else where to look.
std::string or_see(const std::string& hint, const std::string& where) {
    // An empty hint means no name was close enough, so the message then ends by pointing to the
    // help; it carries one of the two, never both.
    return hint.empty() ? " (see '" + where + "')" : hint;
}

std::vector<std::string> names_of(const std::vector<option_doc>& docs) {
    std::vector<std::string> names;
    for (const auto& doc : docs) names.emplace_back(doc.name);
    return names;
}

std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const auto& doc : command_docs()) names.push_back(doc.name);
    return names;
}

command_doc help_doc() {
    return {
        "help",
        "[COMMAND | --man | --bash-completion]",
        "the options of a command (same as 'zelk COMMAND --help')",
        "Prints the help of COMMAND, or of zelk. The manual page and the bash completion are made "
        "from the same table of options as the help.",
        {{"--man", nullptr, nullptr, "print the manual page, zelk(1), in roff"},
         {"--bash-completion", nullptr, nullptr,
          "print the bash completion script (commands, options, attribute names and their values)"}},
        {},
    };
}

} // namespace

// zelk help [COMMAND] | --man | --bash-completion
std::optional<help_request> parse_help(const std::vector<std::string>& args, size_t first) {
    // `first` is the index of the word after the command: with first = 1, the words 'help render'
    // pass, and a third word throws.
    if (args.size() > first + 1) throw usage_error("'zelk help' takes one command at most (see 'zelk --help')");
    help_request result{args.size() > first ? args[first] : ""};
    if (result.topic == "--help" || result.topic == "-h") {
        // 'zelk help --help' becomes a request for the topic 'help' and skips the table lookup
        // below.
        result.topic = "help";
    } else if (result.topic == "--man") {
        result.topic.clear();
        result.format = help_format::man_page;
    } else if (result.topic == "--bash-completion") {
        result.topic.clear();
        result.format = help_format::bash_completion;
    } else if (!result.topic.empty() && result.topic[0] == '-') {
        // Tested before the command lookup, so a mistyped switch is compared with the option names
        // and not with the command names.
        throw usage_error("unknown option '" + result.topic + "' for 'help'" +
                          or_see(did_you_mean(result.topic, names_of(help_doc().options)), "zelk help --help"));
    } else if (!result.topic.empty() && find_command_doc(command_docs(), result.topic) == nullptr) {
        throw usage_error("unknown command '" + result.topic + "'" +
                          or_see(did_you_mean(result.topic, command_names()), "zelk --help"));
    }
    return result;
}

int run_help(const help_request& request) {
    const auto& docs = command_docs();
    std::string text = request.format == help_format::man_page          ? man_page(docs)
                       : request.format == help_format::bash_completion ? bash_completion_script(docs)
                       : request.topic.empty()                          ? main_help(docs, help_width_for(STDOUT_FILENO))
                                               : command_help(docs, request.topic, help_width_for(STDOUT_FILENO));
    // A failed write is not reported here: after the command returns, main flushes stdout, tests
    // its error flag and exits with an error.
    std::fputs(text.c_str(), stdout);
    return 0;
}

command help_command() { return command_row(help_doc(), parse_help, run_help); }

} // namespace zelk::app
