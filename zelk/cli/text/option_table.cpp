/*
 * Splits a command's arguments into options and plain words in one pass from left to right. Each
 * argument is first tested for being a plain word, then for "--" and help, then cut into name and
 * value and looked up in the docs; apply runs at once, so options take effect in the order typed.
 * Misspellings close to a known option throw, while other unknown ones are only recorded for the
 * caller to act on.
 */
#include "zelk/cli/text/option_table.h"

#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/usage_error.h"

#include <optional>

namespace zelk::cli {
namespace {

// Tells "-1" and "-.5" from options. The scan asks this before it looks at the table, so a short
// option spelled with a digit would never be matched.
bool looks_like_number(const std::string& word) {
    return word.size() >= 2 && word[0] == '-' && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

std::vector<std::string> spellings(const std::vector<option_doc>& docs) {
    std::vector<std::string> names;
    for (const auto& doc : docs) names.emplace_back(doc.name);
    return names;
}

std::string unknown_option_message(const std::string& option, const std::string& command,
                                   const std::vector<std::string>& candidates) {
    std::string message = "unknown option '" + option + "' for '" + command + "'";
    std::string hint = did_you_mean(option, candidates);
    return hint.empty() ? message + " (see 'zelk " + command + " --help')" : message + hint;
}

} // namespace

unknown_option_error::unknown_option_error(const std::string& option_, const std::string& command_,
                                           const std::vector<std::string>& option_names,
                                           std::vector<std::string> words_, std::vector<std::string> plugin_paths_)
    : usage_error(unknown_option_message(option_, command_, option_names)),
      option(option_),
      command(command_),
      words(std::move(words_)),
      plugin_paths(std::move(plugin_paths_)) {}

scanned_words scan_options(const std::vector<std::string>& args, size_t first, const std::string& command,
                           const std::vector<option_doc>& docs,
                           const std::function<void(size_t index, const std::string& value)>& apply) {
    scanned_words scanned;
    bool options_ended = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-" || looks_like_number(arg)) {
            scanned.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // The scan goes on, so a bad option further along still throws even though help was
            // asked for.
            scanned.wants_help = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            // "--fps=" gives an empty value, which still counts as given and does not consume the
            // next argument.
            value = arg.substr(equals + 1);
        } else if (arg[1] != '-' && arg.size() > 2) {
            // A short option with its value attached, as getopt takes it: -d2, -ox.png.
            for (const auto& doc : docs) {
                // Only an option that takes a value is split here; "-ab" with no such match stays
                // whole and is looked up under that name.
                if (doc.short_name != nullptr && doc.value_name != nullptr && arg.compare(0, 2, doc.short_name) == 0) {
                    name = doc.short_name;
                    value = arg.substr(2);
                }
            }
        }
        size_t found = docs.size();
        for (size_t k = 0; k < docs.size(); ++k) {
            if (name == docs[k].name || (docs[k].short_name != nullptr && name == docs[k].short_name)) found = k;
        }
        if (found == docs.size()) {
            std::vector<std::string> names = spellings(docs);
            if (nearest_name(name, names)) throw usage_error(unknown_option_message(name, command, names));
            // The table cannot tell whether an unknown option takes a value, so in "--other 5" the
            // "5" ends up among the words.
            if (scanned.unknown_option.empty()) scanned.unknown_option = name;
            continue;
        }
        const option_doc& doc = docs[found];
        if (doc.value_name == nullptr) {
            if (value) throw usage_error("option '" + std::string(doc.name) + "' takes no value");
            apply(found, "");
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) throw usage_error("option '" + name + "' needs a value");
            // The next argument is taken whatever it looks like, so "-1" or even "--help" can be a
            // value.
            value = args[++i];
        }
        apply(found, *value);
    }
    return scanned;
}

} // namespace zelk::cli
