// run_options.h -- the options of a run (zelk render, and zelk live on top), read from its arguments.
//
// Shape: zelk [--help | --version] COMMAND [OPTIONS] [BOX TEXT...]
//   - options may come before or after the box text (option_table.h says how they are read);
//   - words of the box text are joined with spaces (box text that starts with "@" is for the
//     default class: 'zelk render @mode trigger'), and a word that looks like a negative
//     number ("-1") is box text, not an option, so 'zelk render norv.scope~ @range -1 1' works.
// Everything is checked here that can be checked without the plug-in or the input files; the
// rest (attributes, files, outputs) is checked before rendering starts. Errors are usage_error.
// Main thread.
#pragma once

#include "zelk/cli/run/inlet_signals.h"
#include "zelk/cli/text/option_table.h"
#include "zelk/cli/text/test_signal.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

inline constexpr const char* default_box_text = "norv.scope~";

// --set 'TIME ATTR VALUES': an attribute change during the render.
struct timed_set {
    double time_s = 0;
    std::string attribute;
    std::string values; // the values as typed, read into atoms by the host's own rules
    std::string text;   // the whole argument, for messages
};

// --send 'TIME MESSAGE [ARGS]': a message to the box during the render, as a message box sends it.
struct timed_send {
    double time_s = 0;
    std::string selector;
    std::string args; // the arguments as typed, read into atoms by the host's own rules
    std::string text; // the whole argument, for messages
};

struct box_size {
    double width = 0;
    double height = 0;
};

struct render_options {
    std::string box_text = default_box_text;
    // First inlet: a file channel, or a built-in signal (default_signal() when neither).
    std::optional<std::string> input_file;
    std::optional<int> channel; // 1-based; 1 when not given
    std::optional<test_signal> signal;
    // Second inlet (connected only when one of these is given).
    std::optional<std::string> trigger_file;
    std::optional<int> trigger_channel; // of trigger_file, or else of input_file
    std::optional<test_signal> trigger_signal;
    // Inlets 2 and up of a box with more than two signal inlets (see inlet_signals.h).
    std::vector<inlet_signal> inlet_signals;

    std::optional<double> duration_s;  // default: the input file's length, or 1 s
    std::optional<double> sample_rate; // default: the input file's rate, or 44100
    int vector_size = 64;

    std::optional<box_size> size;
    double scale = 1.0;
    std::vector<timed_set> sets;   // in the order given
    std::vector<timed_send> sends; // in the order given

    std::optional<std::string> out_png;
    std::optional<std::string> frames_dir;
    std::optional<std::string> animation;
    double fps = 25.0;

    bool bangs = false;
    bool outlets = false; // every message of every outlet
    bool measure = false;
    bool json = false;
    bool quiet = false;
    std::vector<std::string> plugin_paths; // --path, in order
};

// The options of a run (render's, which live takes too), with their help; the order is the
// order of the help.
const std::vector<option_entry<render_options>>& render_option_table();

// Throws usage_error for options that contradict each other or name outputs badly; what needs
// the plug-in or the input files is checked when the run starts.
void check_render(const render_options& options);

// The box text the words outside the options make: joined with spaces, and settings alone
// ('@mode trigger') given to the default class.
std::string box_text_of(const std::vector<std::string>& words);

// Reads the options and the box text of a command that acts on a box; false when the user
// asked for the command's help instead. Throws usage_error, or unknown_option_error for an
// option that may be a misspelt attribute.
template <class Options>
bool read_box_command(const std::vector<std::string>& args, size_t first, const std::string& command,
                      const std::vector<option_entry<Options>>& table, Options& options) {
    scanned_words scanned = scan_options(args, first, command, table, options);
    if (scanned.wants_help) return false;
    if (!scanned.words.empty()) options.box_text = box_text_of(scanned.words);
    if (!scanned.unknown_option.empty()) {
        std::vector<std::string> names;
        for (const auto& entry : table) names.emplace_back(entry.doc.name);
        throw unknown_option_error(scanned.unknown_option, command, names, scanned.words, options.plugin_paths);
    }
    return true;
}

// Whether typed box text leaves a double quote open, which the host would read as closed at the
// end: a typo that would change what the text says (a backslash takes the next character
// literally, a quote included).
bool has_open_quote(const std::string& text);

} // namespace zelk::cli
