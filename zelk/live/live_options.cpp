/*
 * Turns the command line of `zelk live` into one options value, built on render's option table
 * with live's own entries added behind it. The parser scans the words against the joined list, and
 * each match writes its value either into the nested render options or into live's own fields.
 * Rules that tie several options together are checked only after the scan, so the order on the
 * command line does not matter. The limit on --connect is a separate check, because it needs the
 * box's channel count. Bad input leaves as a usage_error.
 */
#include "zelk/live/live_options.h"

#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <optional>

namespace zelk::live {

using namespace zelk::cli;

namespace {

// Render's own checks run first, then those that only hold live. The first broken rule throws, so
// the user sees one problem at a time.
void check_live(const live_options& options) {
    const render_options& o = options.render;
    check_render(o);
    if (!options.no_server && (o.sample_rate || options.vector_size_given)) {
        throw usage_error(std::string(o.sample_rate ? "--sample-rate" : "--vector-size") +
                          " needs --no-server: the JACK server sets the audio rate and block size");
    }
    if (options.no_server && !options.connect.empty()) {
        throw usage_error("--connect needs a JACK server; --no-server plays --signal or --input instead");
    }
    if (o.measure && !o.duration_s) throw usage_error("--measure needs --duration");
    if ((o.frames_dir || o.animation) && !o.duration_s) throw usage_error("--frames and --animation need --duration");
    // Without --duration there is no end to compare with, so every time passes. The end itself is
    // still allowed: with a duration of 2 s, a change at 2 passes and one at 2.5 throws.
    for (const auto& set : o.sets) {
        if (o.duration_s && set.time_s > *o.duration_s) {
            throw usage_error("--set '" + set.text + "' comes after the end of the run (--duration)");
        }
    }
    for (const auto& send : o.sends) {
        if (o.duration_s && send.time_s > *o.duration_s) {
            throw usage_error("--send '" + send.text + "' comes after the end of the run (--duration)");
        }
    }
}

} // namespace

// Throws when there are more --connect options than ports left to feed, or when the last of them
// competes with a trigger option. `channels` is the box's channel count, without the trigger.
void check_connect_count(const live_options& options, int channels) {
    const render_options& o = options.render;
    // --signal or --input feeds the first inlet: --connect then reaches the trigger port.
    const bool value_given = o.input_file || o.signal;
    // Two channels give 3 ports (in1, in2, trigger). With --signal or --input the count is 1
    // whatever the number of channels.
    const size_t ports_left = value_given ? 1 : static_cast<size_t>(channels) + 1;
    if (options.connect.size() > ports_left) {
        std::string ports = channels == 1 ? "in" : "in1 ... in" + std::to_string(channels);
        throw usage_error("--connect is given " + std::to_string(options.connect.size()) + " times, but " +
                          (value_given ? "--" + std::string(o.input_file ? "input" : "signal") +
                                             " feeds the first inlet and only the trigger port is left"
                           : channels == 1 ? std::string("there are only two input ports (in, trigger)")
                                           : "there are only " + std::to_string(ports_left) + " input ports (" + ports +
                                                 ", trigger)"));
    }
    // Ports are filled in order with the trigger last, so only a full set of --connect reaches it.
    // For one channel, a single --connect leaves the trigger to the trigger options, while two
    // collide with them; with --signal, the first already collides.
    if (options.connect.size() == ports_left && (o.trigger_file || o.trigger_signal || o.trigger_channel)) {
        throw usage_error(std::string(value_given     ? "--connect"
                                      : channels == 1 ? "the second --connect"
                                                      : "the last --connect") +
                          " and the trigger options both feed the trigger inlet; give one of them");
    }
}

// Built on the first call and kept for the whole run, so the reference stays valid. The order of
// entries must match the docs made from this table, since the parser finds an entry by its
// position.
const std::vector<option_entry<live_options>>& live_own_option_table() {
    using o = live_options;
    static const std::vector<option_entry<live_options>> table{
        {{"--connect", nullptr, "PORT",
          "connect the next input port (first 'in', then 'trigger'; for a box of N channels "
          "'in1' ... 'inN', then 'trigger') to the JACK port PORT, such as system:capture_1; "
          "repeatable",
          "audio server"},
         [](o& l, const std::string& v) {
             if (v.empty()) throw usage_error("--connect needs a port name, such as system:capture_1");
             // Repeats add up instead of replacing each other, and their order is kept because it
             // decides the port.
             l.connect.push_back(v);
         }},
        {{"--name", nullptr, "NAME", "the JACK client's name (default zelk)"},
         [](o& l, const std::string& v) {
             // JACK writes a full port name as client:port, so a colon inside the client name
             // would make the split ambiguous.
             if (v.empty() || v.size() > 60 || v.find(':') != std::string::npos) {
                 throw usage_error("bad value '" + v +
                                   "' for --name: expected a client name of 1 to 60 characters without ':'");
             }
             l.client_name = v;
         }},
        {{"--no-server", nullptr, nullptr,
          "no JACK: the host's own audio thread paces --signal or --input (then --sample-rate and "
          "--vector-size apply)"},
         [](o& l, const std::string&) { l.no_server = true; }},
        {{"--headless", nullptr, nullptr,
          "no window, for servers and CI: --duration and the outputs of render; without -o, --frames or --animation "
          "the box is not painted"},
         [](o& l, const std::string&) { l.headless = true; }},
        {{"--scheduler-grain", nullptr, "MS",
          "serve the box's clocks on a grid of MS milliseconds (0 to 1000) instead of as the audio "
          "arrives (0, the default): fewer wake-ups, but the samples reach the box up to MS later "
          "than within about a millisecond of their arrival"},
         [](o& l, const std::string& v) {
             std::optional<double> grain = read_double(v);
             // Both ends are accepted: 0 and 1000 pass, while -1, 1001 or text that does not read
             // as a number throws.
             if (!grain || *grain < 0 || *grain > 1000) {
                 throw usage_error("bad value '" + v +
                                   "' for --scheduler-grain: expected milliseconds from 0 up to 1000");
             }
             l.scheduler_grain_ms = *grain;
         }},
    };
    return table;
}

// Render's docs in table order, some with help reworded for live, followed by live's own docs.
// Rewording changes entries in place and never adds, drops or moves one, which keeps positions
// equal to those in the two tables.
std::vector<option_doc> live_option_docs() {
    // Render's words that do not hold live.
    struct reworded {
        const char* name;
        const char* help;
    };
    static const reworded live_help[] = {
        {"--signal", "a built-in test signal into the first inlet instead of the 'in' port"},
        {"--duration",
         "stop after this long (default: when the window closes, q is pressed, or SIGINT or SIGTERM comes)"},
        {"--sample-rate",
         "with --no-server: the audio rate (default: the input file's rate, or 44100); "
         "a JACK server sets its own"},
        {"--vector-size", "with --no-server: frames per audio block (default 64); a JACK server sets its own"},
        {"--size", "the box's first size in points (default 184x68); resizing the window resizes it"},
        {"--scale", "device pixel ratio of the view (default: the window's)"},
        {"--set", "set an attribute TIME seconds after the start, as a message box would; repeatable"},
        {"--out", "the box as it is at the end of the run"},
    };
    std::vector<option_doc> docs = docs_of(render_option_table());
    for (auto& doc : docs) {
        for (const auto& change : live_help) {
            // Comparing through std::string compares the text, where two plain char pointers would
            // compare addresses.
            if (std::string(doc.name) == change.name) doc.help = change.help;
        }
    }
    for (const auto& doc : docs_of(live_own_option_table())) docs.push_back(doc);
    return docs;
}

// Returns nothing when help was asked for, and otherwise options that have passed check_live.
std::optional<live_options> parse_live(const std::vector<std::string>& args, size_t first) {
    live_options o;
    const auto& shared = render_option_table();
    const auto& own = live_own_option_table();
    std::vector<option_doc> docs = live_option_docs();
    scanned_words scanned = scan_options(args, first, "live", docs, [&](size_t index, const std::string& value) {
        // The index counts through the joined docs, so live's entries start at shared.size(). If
        // render had 30 options, index 31 would be own[1], --name.
        if (index >= shared.size()) return own[index - shared.size()].apply(o, value);
        // The value alone cannot show whether it was typed, as an explicit 64 equals the default.
        // check_live needs to know, to refuse the option when a JACK server is used.
        if (std::string(shared[index].doc.name) == "--vector-size") o.vector_size_given = true;
        shared[index].apply(o.render, value);
    });
    // Help comes before the unknown option and the combined checks, so neither of them can hide
    // it.
    if (scanned.wants_help) return std::nullopt;
    if (!scanned.words.empty()) o.render.box_text = box_text_of(scanned.words);
    if (!scanned.unknown_option.empty()) {
        std::vector<std::string> names;
        for (const auto& doc : docs) names.emplace_back(doc.name);
        throw unknown_option_error(scanned.unknown_option, "live", names, scanned.words, o.render.plugin_paths);
    }
    check_live(o);
    return o;
}

} // namespace zelk::live
