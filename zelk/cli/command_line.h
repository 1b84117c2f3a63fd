// command_line.h -- what the user asked zelk to do, read from its arguments.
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

#include "zelk/cli/bench_command.h"
#include "zelk/cli/option_table.h"
#include "zelk/cli/test_signal.h"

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

struct inspect_options {
    std::string box_text = default_box_text; // empty after --list
    bool json = false;
    bool list = false; // the classes on the search path instead of one class
    std::vector<std::string> plugin_paths;
};

// zelk live: render's options (the inputs, the box, the outputs of --headless) plus the audio
// server's side. --duration, when absent, means until the user stops it.
struct live_options {
    render_options render;
    std::vector<std::string> connect; // source ports for `in`, then `trigger`
    std::string client_name = "zelk";
    bool headless = false;
    bool no_server = false;         // pace the inputs by the host's own audio thread
    bool vector_size_given = false; // --vector-size was typed (render_options has a default)
    double scheduler_grain_ms = 0;  // 0: clocks are served as the audio arrives
};

enum class command_kind { help, version, render, inspect, bench, live };

// What `zelk help` prints: the help of a command (or of zelk), the man page, or the bash
// completion script.
enum class help_format { text, man_page, bash_completion };

struct command_line {
    command_kind kind = command_kind::help;
    std::string help_topic; // "" or a command's name, for command_kind::help
    help_format help_as = help_format::text;
    render_options render;
    inspect_options inspect;
    bench_options bench;
    live_options live;
};

// The options of each command, with their help; the order is the order of the help.
const std::vector<option_entry<render_options>>& render_option_table();
const std::vector<option_entry<inspect_options>>& inspect_option_table();
// zelk live takes every option of render (live_option_docs() words some of them for live) and
// these of its own after them.
const std::vector<option_entry<live_options>>& live_own_option_table();
std::vector<option_doc> live_option_docs();

// args excludes the program name. Throws usage_error, or unknown_option_error for an option
// that may be a misspelt attribute.
command_line parse_command_line(const std::vector<std::string>& args);

// Whether typed box text leaves a double quote open, which the host would read as closed at the
// end: a typo that would change what the text says (a backslash takes the next character
// literally, a quote included).
bool has_open_quote(const std::string& text);

} // namespace zelk::cli
