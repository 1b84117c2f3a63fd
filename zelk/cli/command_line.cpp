/*
 * Turns the argument words into a command_line value or throws usage_error with a message for the
 * user. parse_command_line picks the command from the first word, and parse_render and
 * parse_inspect each build a table of options whose actions write straight into the result. scan
 * walks the words, runs those actions and collects the rest, which become the box text. Each value
 * is checked as its option is met, while conflicts between render options are checked after the
 * scan, so the order of the options does not matter to them.
 */
#include "zelk/cli/command_line.h"

#include "zelk/cli/number_text.h"
#include "zelk/cli/usage_error.h"

#include <functional>
#include <sstream>

namespace zelk::cli {
namespace {

// One row of a command's option table. scan calls `apply` once for each time the option is given,
// with an empty string when takes_value is false.
struct option_entry {
    const char* name;       // "--fps"
    const char* short_name; // "-o", or nullptr
    bool takes_value;
    std::function<void(const std::string& value)> apply;
};

// Lets negative numbers such as '-1' or '-.5' through as box text instead of options. Only the
// second character is looked at, so an option whose name starts with a digit after one dash could
// never be matched.
bool looks_like_number(const std::string& word) {
    return word.size() >= 2 && word[0] == '-' &&
           ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// Walks the arguments of one command: options through the table, other words into `words`.
void scan(const std::vector<std::string>& args, size_t first, const std::string& command,
          const std::vector<option_entry>& options, std::vector<std::string>& words,
          bool& wants_help) {
    bool options_ended = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone '-' and an empty word are ordinary words, and after '--' so is everything else,
        // even '--help'.
        if (options_ended || arg.empty() || arg[0] != '-' || arg == "-" || looks_like_number(arg)) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // The scan goes on after a help request, so an unknown option or a bad value later in
            // the line still throws.
            wants_help = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only the long form may carry its value after '='. '--fps=30' splits into '--fps' and
        // '30', and the cut is at the first '=', so the value may contain more of them. A short
        // form such as '-o=x' is looked up whole and is not found.
        if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        }
        const option_entry* found = nullptr;
        for (const auto& option : options) {
            if (name == option.name || (option.short_name != nullptr && name == option.short_name)) {
                found = &option;
            }
        }
        if (found == nullptr) {
            throw usage_error("unknown option '" + name + "' for '" + command + "' (see 'zelk " +
                              command + " --help')");
        }
        if (!found->takes_value) {
            // '--json=1' ends here, as a switch has no use for a value.
            if (value) throw usage_error("option '" + std::string(found->name) + "' takes no value");
            found->apply("");
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) throw usage_error("option '" + name + "' needs a value");
            // The next word is taken whatever it looks like, so a value may start with a dash;
            // stepping `i` keeps it from being scanned again as an option.
            value = args[++i];
        }
        found->apply(*value);
    }
}

std::string number_text(double value) {
    std::ostringstream out;
    // A stream prints six significant digits by default and drops trailing zeros, so the limit 0.5
    // reads as 0.5 and 1e6 as 1e+06.
    out << value;
    return out.str();
}

// A number in (low, high] -- or [low, high] when low_included.
double number_in(const std::string& option, const std::string& text, double low, double high,
                 bool low_included, const char* unit) {
    auto value = read_double(text);
    // The test asks for what is allowed, not for what is wrong, so a NaN fails each comparison and
    // is refused. With low = 0 and low_included false, 0 itself is refused and `high` is accepted.
    bool ok = value && (low_included ? *value >= low : *value > low) && *value <= high;
    if (!ok) {
        throw usage_error("bad value '" + text + "' for " + option + ": expected " + unit + " " +
                          (low_included ? "from " : "above ") + number_text(low) + " up to " +
                          number_text(high));
    }
    return *value;
}

int integer_in(const std::string& option, const std::string& text, int64_t low, int64_t high,
               const char* what) {
    auto value = read_integer(text);
    if (!value || *value < low || *value > high) {
        throw usage_error("bad value '" + text + "' for " + option + ": expected " + what + " from " +
                          std::to_string(low) + " to " + std::to_string(high));
    }
    // The cast keeps the value only if `low` and `high` fit an int, as the ranges passed in this
    // code do; the largest is 16384.
    return static_cast<int>(*value);
}

box_size read_size(const std::string& text) {
    size_t x = text.find('x');
    // '368x136' splits at the first 'x' into 368 and 136. Without an 'x' both sides stay empty,
    // and the test below refuses the text.
    auto width = x == std::string::npos ? std::nullopt : read_double(text.substr(0, x));
    auto height = x == std::string::npos ? std::nullopt : read_double(text.substr(x + 1));
    constexpr double largest = 8192;
    if (!width || !height || *width <= 0 || *height <= 0 || *width > largest || *height > largest) {
        throw usage_error("bad value '" + text +
                          "' for --size: expected WIDTHxHEIGHT in pixels, each above 0 up to 8192, "
                          "such as 368x136");
    }
    return {*width, *height};
}

timed_set read_set(const std::string& text) {
    std::istringstream words(text);
    std::string time_word, attribute;
    words >> time_word >> attribute;
    std::string values;
    // Takes the rest of the line, so a setting may have several values: '0.5 size 3 4' gives the
    // time 0.5, the attribute 'size' and the values '3 4'. When a part is missing, its string
    // stays empty and is caught below.
    std::getline(words >> std::ws, values);
    auto time = read_double(time_word);
    if (!time || *time < 0 || attribute.empty() || values.empty()) {
        throw usage_error("bad value '" + text +
                          "' for --set: expected 'TIME ATTRIBUTE VALUES' with TIME in seconds from 0, "
                          "such as '0.5 mode trigger'");
    }
    if (attribute[0] == '@') attribute.erase(0, 1); // as typed in a box
    // The text as typed goes along with the parsed parts.
    return {*time, attribute, values, text};
}

// The words as one box text; settings alone ("@mode trigger") are meant for the default class.
std::string box_text_of(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    // The words '@mode' and 'trigger' become the default class followed by ' @mode trigger'. The
    // emptiness test must come before front(), which needs at least one character.
    if (text.empty() || text.front() == '@') text = std::string(default_box_text) + (text.empty() ? "" : " ") + text;
    return text;
}

// Refuses pairs of options that would feed the same inlet, and channel choices with no file to
// choose from. --trigger-channel is content with either file.
void check_render(const render_options& options) {
    if (options.input_file && options.signal) {
        throw usage_error("--input and --signal both feed the first inlet; give one of them");
    }
    if (options.trigger_file && options.trigger_signal) {
        throw usage_error("--trigger-input and --trigger both feed the trigger inlet; give one of them");
    }
    if (options.channel && !options.input_file) throw usage_error("--channel needs --input FILE");
    if (options.trigger_channel && !options.trigger_file && !options.input_file) {
        throw usage_error("--trigger-channel needs --input FILE or --trigger-input FILE");
    }
    if (options.trigger_channel && options.trigger_signal) {
        throw usage_error("--trigger-channel and --trigger both feed the trigger inlet; give one of them");
    }
}

command_line parse_render(const std::vector<std::string>& args, size_t first) {
    command_line result;
    result.kind = command_kind::render;
    // The actions below hold this reference into `result`, so the table may be used only while
    // `result` is alive in this function. Giving an option twice keeps the last value, except for
    // --set and --path, which collect every one in the order given.
    render_options& o = result.render;
    std::vector<option_entry> options{
        {"--input", "-i", true, [&](const std::string& v) { o.input_file = v; }},
        {"--channel", "-c", true,
         [&](const std::string& v) { o.channel = integer_in("--channel", v, 1, 1024, "a channel"); }},
        {"--trigger-input", nullptr, true, [&](const std::string& v) { o.trigger_file = v; }},
        {"--trigger-channel", nullptr, true,
         [&](const std::string& v) { o.trigger_channel = integer_in("--trigger-channel", v, 1, 1024, "a channel"); }},
        {"--signal", "-s", true, [&](const std::string& v) { o.signal = parse_test_signal(v); }},
        {"--trigger", "-t", true, [&](const std::string& v) { o.trigger_signal = parse_test_signal(v); }},
        {"--duration", "-d", true,
         [&](const std::string& v) { o.duration_s = number_in("--duration", v, 0, 1e6, false, "seconds"); }},
        {"--sample-rate", "-r", true,
         [&](const std::string& v) { o.sample_rate = number_in("--sample-rate", v, 0, 1536000, false, "Hz"); }},
        {"--vector-size", nullptr, true,
         [&](const std::string& v) { o.vector_size = integer_in("--vector-size", v, 1, 16384, "frames"); }},
        {"--size", nullptr, true, [&](const std::string& v) { o.size = read_size(v); }},
        {"--scale", nullptr, true,
         [&](const std::string& v) { o.scale = number_in("--scale", v, 0.5, 4, true, "a device pixel ratio"); }},
        {"--set", nullptr, true, [&](const std::string& v) { o.sets.push_back(read_set(v)); }},
        {"--out", "-o", true, [&](const std::string& v) { o.out_png = v; }},
        {"--frames", nullptr, true, [&](const std::string& v) { o.frames_dir = v; }},
        {"--animation", nullptr, true, [&](const std::string& v) { o.animation = v; }},
        {"--fps", nullptr, true,
         [&](const std::string& v) { o.fps = number_in("--fps", v, 0, 1000, false, "frames per second"); }},
        {"--bangs", nullptr, false, [&](const std::string&) { o.bangs = true; }},
        {"--measure", nullptr, false, [&](const std::string&) { o.measure = true; }},
        {"--json", nullptr, false, [&](const std::string&) { o.json = true; }},
        {"--quiet", "-q", false, [&](const std::string&) { o.quiet = true; }},
        {"--path", "-p", true, [&](const std::string& v) { o.plugin_paths.push_back(v); }},
    };
    std::vector<std::string> words;
    bool wants_help = false;
    scan(args, first, "render", options, words, wants_help);
    // Returns before check_render, so asking for help works even beside options that conflict.
    if (wants_help) return {command_kind::help, "render", {}, {}};
    // Without any words the box_text that render_options starts with stays as it is.
    if (!words.empty()) o.box_text = box_text_of(words);
    check_render(o);
    return result;
}

// Works as parse_render does, with a shorter table and no check of options against each other.
command_line parse_inspect(const std::vector<std::string>& args, size_t first) {
    command_line result;
    result.kind = command_kind::inspect;
    inspect_options& o = result.inspect;
    std::vector<option_entry> options{
        {"--json", nullptr, false, [&](const std::string&) { o.json = true; }},
        {"--path", "-p", true, [&](const std::string& v) { o.plugin_paths.push_back(v); }},
    };
    std::vector<std::string> words;
    bool wants_help = false;
    scan(args, first, "inspect", options, words, wants_help);
    if (wants_help) return {command_kind::help, "inspect", {}, {}};
    if (!words.empty()) o.box_text = box_text_of(words);
    return result;
}

} // namespace

command_line parse_command_line(const std::vector<std::string>& args) {
    // Must stay ahead of args[0], which does not exist in an empty list.
    if (args.empty()) throw usage_error("no command given (see 'zelk --help')");
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") return {command_kind::help, "", {}, {}};
    if (first == "--version" || first == "-V") return {command_kind::version, "", {}, {}};
    if (first == "help") {
        std::string topic = args.size() > 1 ? args[1] : "";
        // An empty topic asks for the general help. Words after the topic are not looked at.
        if (!topic.empty() && topic != "render" && topic != "inspect") {
            throw usage_error("unknown command '" + topic + "' (commands: render, inspect)");
        }
        return {command_kind::help, topic, {}, {}};
    }
    // Scanning starts at index 1, just past the command word.
    if (first == "render") return parse_render(args, 1);
    if (first == "inspect") return parse_inspect(args, 1);
    // The options known at this level were handled above, so a dash here means an unknown one. An
    // empty first word falls through and is reported as an unknown command.
    if (!first.empty() && first[0] == '-') {
        throw usage_error("unknown option '" + first + "' (see 'zelk --help')");
    }
    throw usage_error("unknown command '" + first + "' (commands: render, inspect; see 'zelk --help')");
}

} // namespace zelk::cli
