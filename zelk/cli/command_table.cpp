/*
 * Builds the help texts of zelk and its commands as plain data. Each builder in the unnamed
 * namespace returns one command's doc, joining prose written here to option lists taken mostly
 * from the tables the parser's options are declared in. command_docs() runs the builders once and
 * keeps the results for the life of the program; find_command_doc() and command_names() both read
 * that list, so a command missing from it is neither found nor named. The program's own doc stands
 * apart in program_doc().
 */
#include "zelk/cli/command_table.h"

#include "zelk/cli/command_line.h"
#include "zelk/cli/test_signal.h"

namespace zelk::cli {
namespace {

command_doc render_doc() {
    // Fields are filled by position: name, synopsis, summary, description, options, titled
    // sections. Two strings swapped would still compile. The description has line breaks only
    // between paragraphs, while a section's body carries its own indentation and ends each line
    // with a newline. Nothing is added after signal_keys_help(), so its text has to end with a
    // newline or the "freq and to" line would run on from its last one. The default box text is
    // spelled out here, apart from default_box_text, so the two change together.
    return {
        "render",
        "[OPTIONS] ['BOX TEXT']",
        "run an object on audio and write what it shows (PNG, frames, WebP)",
        "Creates the object from BOX TEXT as a patcher typing it into a box would (default "
        "'norv.scope~'; settings alone, '@mode trigger', are for it), connects its signal inlets, "
        "runs audio in virtual time (much faster than real time; the scope's own timers decide "
        "when it paints) and writes what the box shows.\n\n"
        "An error the object posts while it is created or while a --set is applied fails the "
        "render; a value the object clamps or maps to another (@samples 0) renders, with a warning "
        "that names the value stored. After the render, zelk says on standard error what it wrote "
        "(unless -q).",
        docs_of(render_option_table()),
        {{"signals", "  NAME[:KEY=VALUE,...]; each shape with the keys it takes and their defaults:\n" +
                         signal_keys_help() +
                         "  freq and to are in Hz, phase in degrees, time in seconds per sweep, duty the\n"
                         "  fraction of a cycle at +amp; noise is uniform in -amp..amp, the same for the\n"
                         "  same seed; a square's noise is uniform noise of that amplitude added to it.\n"},
         {"examples",
          "  zelk render -o sine.png -s sine:freq=440,amp=0.8 'norv.scope~ @samples 441'\n"
          "  zelk render -i take.wav --channel 2 --frames frames/ 'norv.scope~ @grid 3'\n"
          "  zelk render -s square:freq=100 --bangs --measure '@mode trigger @samples 1764'\n"}},
    };
}

// The rate, the block size and the lateness rule in this prose restate constants and arithmetic of
// commands/bench_command.cpp and do not follow them by themselves. There a paint is late after
// max(interval, 1000/120) + 1000/120 ms: an interval of 40 gives about 48.3 ms. That file has a
// function of the same name in its own unnamed namespace; the two do not clash, and an edit to one
// text leaves the other as it was.
command_doc bench_doc() {
    return {
        "bench",
        "[OPTIONS] ['BOX TEXT']",
        "run many boxes of one object in one host and report what they cost",
        "Creates K boxes from BOX TEXT (default 'norv.scope~') in one host, feeds each the same "
        "built-in signal at 44100 Hz in blocks of 64, lets every box repaint at its own interval "
        "for the duration, and reports the CPU time per instance per audio second (every thread of "
        "the host), the real-time factor, the resident memory per instance and the paints per "
        "view; in real time also the late paints (later than their interval plus one frame, or "
        "never made) and the audio blocks not delivered in "
        "time.\n\n"
        "The figures are measured, never judged: the command succeeds whatever they are. They "
        "depend on the machine and on what else runs on it; compare runs made side by side.",
        docs_of(bench_option_table()),
        {{"examples",
          "  zelk bench --instances 64 --duration 10\n"
          "  zelk bench --instances 16 --realtime --json 'norv.scope~ @mode trigger'\n"}},
    };
}

// The options come from inspect's own table, so an option added there shows up here without an
// edit; the default box text in the prose does not follow default_box_text.
command_doc inspect_doc() {
    return {
        "inspect",
        "[OPTIONS] ['BOX TEXT']",
        "show a class as the host's inspector does: attributes, messages, ports",
        "Shows the class of BOX TEXT (default 'norv.scope~') as the host's inspector does: every "
        "attribute with its label, type, style, default, value list and save flag, the messages "
        "the class understands, and the inlets and outlets (counted from 1) with the texts an "
        "instance gives for them.",
        docs_of(inspect_option_table()),
        {{"examples",
          "  zelk inspect --list\n"
          "  zelk inspect norv.benchscope~\n"
          "  zelk inspect --json 'norv.scope~ @mode trigger'\n"}},
    };
}

// The options come from live_option_docs() rather than docs_of(live_own_option_table()), which
// would list only live's own and leave out those it shares with render.
command_doc live_doc() {
    return {
        "live",
        "[OPTIONS] ['BOX TEXT']",
        "watch an object live: audio from a JACK server, the box in a window",
        "Creates the object from BOX TEXT as 'zelk render' does (same checks, --path, --set and "
        "test signals) and runs the host in real time: the audio comes from a running JACK server, "
        "whose process callback is the audio thread (the sample rate and the block size are the "
        "server's); the box shows in a window with an inspector of its attributes and a console "
        "strip. It runs until the window is closed, q is pressed, SIGINT or SIGTERM arrives, or "
        "--duration ends; then it prints the xruns, dropped blocks and late paints (--json as "
        "render).\n\n"
        "The second inlet counts as connected only while the 'trigger' port has a connection (or a "
        "trigger signal or file is given). zelk never starts a JACK server: without one it says so, "
        "unless --no-server lets the host's own audio thread play --signal or --input.",
        live_option_docs(),
        {{"keys",
          "  space   freeze or unfreeze the scope (its 'active' attribute)\n"
          "  m       switch the mode (history, trigger)\n"
          "  t       step the trigger mode (auto, normal, single), for classes with\n"
          "          'trigger_mode'\n"
          "  a       arm for one capture, for classes that take 'arm'\n"
          "  s       save a PNG of the box at the window's scale as zelk-live-DATE-TIME.png\n"
          "  Escape  give the keys back to the box from an inspector entry\n"
          "  q       quit\n"},
         {"examples",
          "  zelk live --connect system:capture_1 'norv.scope~ @samples 4800'\n"
          "  zelk live --headless --connect tone:out -d 2 --bangs -o x.png '@mode trigger'\n"
          "  zelk live --no-server --signal square:freq=50 '@mode trigger @samples 1000'\n"}},
    };
}

// The two options are written by hand, without a table of handlers behind them as the other
// commands have, so a change to what help accepts must be repeated here. A null second field means
// no short form, a null third that the option takes no value.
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

// Not part of command_docs(), so find_command_doc("zelk") gives null and callers come here for the
// top-level help. By the exit status rule in the text, SIGTERM (15) gives 143, as SIGINT (2) gives
// 130.
const command_doc& program_doc() {
    static const command_doc doc{
        "zelk",
        "[--help | --version] COMMAND [OPTIONS] [BOX TEXT]",
        "the reference host of norv.scope~",
        "zelk is the reference host for norv.scope~: it loads the plug-in as a host does, feeds it "
        "audio in virtual time and renders what the box draws.",
        {{"--help", "-h", nullptr, "print this help; after a command, the help of that command"},
         {"--version", "-V", nullptr, "print the version"}},
        {{"plug-ins",
          "  Plug-ins are found by class name (CLASS.so) in: the folders of ZELK_PATH\n"
          "  (':'-separated), those given with --path, then the plug-in folder of this\n"
          "  zelk. 'zelk inspect --list' names the classes found there.\n"},
         {"exit status",
          "  0 on success, 2 on any error, 128 + the signal's number when a signal stops\n"
          "  it (130 for Ctrl-C).\n"}},
    };
    return doc;
}

const std::vector<command_doc>& command_docs() {
    // Built on the first call, so the option tables are asked for only then and not during static
    // initialization. No builder may call back into command_docs(), directly or through a table:
    // entering a static's initializer again is undefined. This order is also the order of
    // command_names().
    static const std::vector<command_doc> docs{render_doc(), inspect_doc(), bench_doc(), live_doc(), help_doc()};
    return docs;
}

// Exact, case-sensitive match; null for an unknown name and for "", the help topic that stands for
// zelk itself. The caller does not own the result, which stays valid until the program's statics
// are destroyed.
const command_doc* find_command_doc(const std::string& name) {
    // The reference matters: a copy would make the returned address dangle. The vector is const,
    // so its elements never move.
    for (const auto& doc : command_docs()) {
        if (doc.name == name) return &doc;
    }
    return nullptr;
}

// Returns a fresh list the caller may reorder or extend; "help" is in it, "zelk" is not.
std::vector<std::string> command_names() {
    std::vector<std::string> names;
    for (const auto& doc : command_docs()) names.push_back(doc.name);
    return names;
}

} // namespace zelk::cli
