/*
 * Turns the words of the command line into the fields of render_options and refuses those that
 * make no sense. The table pairs an option's description with a function that parses its value,
 * and a single value is checked there, as it is read. What depends on several options together
 * waits for check_render, which needs all of them to be in. box_text_of deals separately with the
 * words that describe the box. A refusal is a usage_error that names the option concerned.
 */
#include "zelk/cli/run/run_options.h"

#include "zelk/cli/run/staged_output.h"
#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <filesystem>
#include <optional>
#include <sstream>

namespace zelk::cli {
namespace {

// A number in (low, high] -- or [low, high] when low_included.
double number_in(const std::string& option, const std::string& text, double low, double high, bool low_included,
                 const char* unit) {
    // The test asks for what is allowed, so text that is no number fails it, and so does a NaN.
    // --duration excludes its low end, so 0 is refused and 1000000 accepted; --scale includes its
    // low end of 0.5.
    auto value = read_double(text);
    bool ok = value && (low_included ? *value >= low : *value > low) && *value <= high;
    if (!ok) {
        throw usage_error("bad value '" + text + "' for " + option + ": expected " + unit + " " +
                          (low_included ? "from " : "above ") + number_text(low) + " up to " + number_text(high));
    }
    return *value;
}

// low and high must both fit an int, because the checked 64-bit value is narrowed at the end
// without a further test. The text is compared before narrowing, so a huge number is refused and
// cannot wrap into the range.
int integer_in(const std::string& option, const std::string& text, int64_t low, int64_t high, const char* what) {
    auto value = read_integer(text);
    if (!value || *value < low || *value > high) {
        throw usage_error("bad value '" + text + "' for " + option + ": expected " + what + " from " +
                          std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(*value);
}

box_size read_size(const std::string& text) {
    size_t x = text.find('x');
    // Split at the first x: 184x68 gives 184 and 68. Without an x both numbers stay empty, so the
    // one test below covers a missing x as well as a bad number.
    auto width = x == std::string::npos ? std::nullopt : read_double(text.substr(0, x));
    auto height = x == std::string::npos ? std::nullopt : read_double(text.substr(x + 1));
    // The message below repeats this limit as text; the two have to change together.
    constexpr double largest = 8192;
    if (!width || !height || *width <= 0 || *height <= 0 || *width > largest || *height > largest) {
        throw usage_error("bad value '" + text +
                          "' for --size: expected WIDTHxHEIGHT in points, each above 0 up to 8192, "
                          "such as 184x68 (--scale multiplies the pixels)");
    }
    return {*width, *height};
}

// 'TIME NAME REST...' as --set and --send take it: the time when it is a number from 0, the name,
// and the rest as typed.
struct timed_words {
    std::optional<double> time;
    std::string name;
    std::string rest;
};

timed_words read_timed_words(const std::string& text, const char* option) {
    // Checked on the whole text before it is split, because the split goes by spaces and pays no
    // heed to quotes.
    if (has_open_quote(text)) {
        throw usage_error("bad value '" + text + "' for " + option + ": a double quote is not closed");
    }
    std::istringstream words(text);
    std::string time_word;
    timed_words parsed;
    words >> time_word >> parsed.name;
    // Only the spaces before the rest are skipped; those inside it stay as typed. '0.5 set 1  2'
    // gives the time 0.5, the name set and the rest '1  2', with both spaces.
    std::getline(words >> std::ws, parsed.rest);
    parsed.time = read_double(time_word);
    // A negative time is dropped as if it were no number, so the callers need one test for both
    // cases.
    if (parsed.time && *parsed.time < 0) parsed.time.reset();
    return parsed;
}

// A time alone was most likely a setting typed without its quotes, which the shell split.
std::string quote_hint(const timed_words& words) {
    return words.time && words.name.empty() ? " (quote it whole: the shell splits it at its spaces)" : "";
}

timed_set read_set(const std::string& text) {
    timed_words set = read_timed_words(text, "--set");
    // All three parts are required. The look at name[0] further down relies on this test having
    // refused an empty name.
    if (!set.time || set.name.empty() || set.rest.empty()) {
        throw usage_error("bad value '" + text +
                          "' for --set: expected 'TIME ATTRIBUTE VALUES' with TIME in seconds from 0, "
                          "such as '0.5 mode trigger'" +
                          quote_hint(set));
    }
    if (set.name[0] == '@') set.name.erase(0, 1); // as typed in a box
    // The last member keeps the whole text as it was typed, with the @ that was removed from the
    // name.
    return {*set.time, set.name, set.rest, text};
}

timed_send read_send(const std::string& text) {
    timed_words send = read_timed_words(text, "--send");
    // Unlike --set, an empty rest is accepted here: a message such as bang has no arguments.
    if (!send.time || send.name.empty()) {
        throw usage_error("bad value '" + text +
                          "' for --send: expected 'TIME MESSAGE [ARGUMENTS]' with TIME in seconds from 0, "
                          "such as '0.5 bang'" +
                          quote_hint(send));
    }
    return {*send.time, send.name, send.rest, text};
}

// Compares the end of the text without regard to ASCII case, so BOX.PNG ends with .png. Only the
// text is folded, not the ending, which must therefore be passed in lower case.
bool ends_with_folded(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// A name whose extension promises another format would mislead whoever opens the file.
void check_extension(const char* option, const std::optional<std::string>& name, const char* extension,
                     const char* format) {
    // An option that was not given has no name and passes.
    if (name && !ends_with_folded(*name, extension)) {
        throw usage_error("bad value '" + *name + "' for " + option + ": zelk writes " + format +
                          " there; give a name ending in " + extension);
    }
}

// A picture named like one of the frames would be overwritten by that frame, or removed with
// the frames of an earlier run, after zelk said it wrote it.
void check_picture_apart_from_frames(const render_options& options) {
    if (!options.out_png || !options.frames_dir) return;
    namespace fs = std::filesystem;
    const fs::path picture(*options.out_png);
    // A negative index means the name is not that of a frame, so such a picture may share the
    // folder with the frames.
    if (staged_frames::frame_index(picture.filename().string()) < 0) return;
    // The same folder however it is spelt: "frames", "./frames/", a link to it.
    auto folder = [](const fs::path& path) {
        std::error_code ignored;
        // weakly_canonical follows links in the part of the path that exists and accepts a
        // remainder that does not, so a frames folder not made yet can still be compared.
        fs::path resolved = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
        // A trailing slash leaves an empty last part, which parent_path takes off: 'frames/' and
        // 'frames' then compare equal.
        return resolved.has_filename() ? resolved : resolved.parent_path();
    };
    // A bare file name has no parent path and means the current folder.
    if (folder(picture.has_parent_path() ? picture.parent_path() : ".") == folder(*options.frames_dir)) {
        throw usage_error("--out '" + *options.out_png + "' is named like the frames --frames keeps in '" +
                          *options.frames_dir + "' (frame-NNNNN.png); give the picture another name");
    }
}

} // namespace

std::string box_text_of(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    // Attributes alone get the default box put in front: the words @mode and trigger give the
    // default box text, a space and '@mode trigger'. No words at all give the default by itself,
    // without a trailing space. Words that begin with anything else are used as they are, joined
    // by single spaces.
    if (text.empty() || text.front() == '@') text = std::string(default_box_text) + (text.empty() ? "" : " ") + text;
    return text;
}

// These rules look at pairs of options, which a table function cannot do: it sees one value, and
// the other option may come later on the command line. The first rule broken throws, so one
// problem is reported at a time.
void check_render(const render_options& options) {
    if (options.input_file && options.signal) {
        throw usage_error("--input and --signal both feed the first inlet; give one of them");
    }
    if (options.trigger_file && options.trigger_signal) {
        throw usage_error("--trigger-input and --trigger both feed the trigger inlet; give one of them");
    }
    if (options.channel && !options.input_file) throw usage_error("--channel needs --input FILE");
    // Either file will do, because open_inputs takes the trigger channel from the main file when
    // there is no trigger file.
    if (options.trigger_channel && !options.trigger_file && !options.input_file) {
        throw usage_error("--trigger-channel needs --input FILE or --trigger-input FILE");
    }
    // With --input given, this combination gets past the tests above. feed_inlets would then set
    // the trigger from the file's channel and replace it with the signal, losing the channel
    // without a word.
    if (options.trigger_channel && options.trigger_signal) {
        throw usage_error("--trigger-channel and --trigger both feed the trigger inlet; give one of them");
    }
    check_extension("--out", options.out_png, ".png", "a PNG picture");
    check_extension("--animation", options.animation, ".webp", "an animated WebP");
    check_picture_apart_from_frames(options);
}

// A quote after a backslash does not count, so the text "a\" is still open: its second quote is
// escaped. The extra step past a backslash is harmless at the end of the text, where it just ends
// the loop.
bool has_open_quote(const std::string& text) {
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            open = !open;
        }
    }
    return open;
}

// Most functions here assign, so a repeated option replaces its earlier value; --inlet, --set,
// --send and --path append and keep the order given. Options without a value ignore the string
// they are passed. Defaults and limits in the help are plain text, so a changed number in a
// function needs the same change in its description.
const std::vector<option_entry<render_options>>& render_option_table() {
    using o = render_options;
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The functions capture nothing and write only to the render_options they are
    // handed.
    static const std::vector<option_entry<render_options>> table{
        {{"--input", "-i", "FILE",
          "an audio file (WAV, AIFF, FLAC, Ogg, ...: what libsndfile reads); - reads standard input",
          "input (first inlet)"},
         [](o& r, const std::string& v) { r.input_file = v; }},
        {{"--channel", "-c", "N", "the channel of FILE to use, from 1 (default 1)"},
         [](o& r, const std::string& v) { r.channel = integer_in("--channel", v, 1, 1024, "a channel"); }},
        {{"--signal", "-s", "SIGNAL", "a built-in test signal instead (default: sine:freq=4,amp=0.8)"},
         [](o& r, const std::string& v) { r.signal = parse_test_signal(v); }},
        {{"--trigger-input", nullptr, "FILE", "an audio file for the trigger inlet; - reads standard input",
          "trigger (second inlet; left unconnected unless one of these is given)"},
         [](o& r, const std::string& v) { r.trigger_file = v; }},
        {{"--trigger-channel", nullptr, "N", "the channel of --trigger-input FILE, or else of --input FILE"},
         [](o& r, const std::string& v) {
             // No file is open yet at this point, so 1024 is just an outer bound; whether the file
             // has the channel shows when the inputs are prepared.
             r.trigger_channel = integer_in("--trigger-channel", v, 1, 1024, "a channel");
         }},
        {{"--trigger", "-t", "SIGNAL", "a built-in test signal for the trigger inlet"},
         [](o& r, const std::string& v) { r.trigger_signal = parse_test_signal(v); }},
        {{"--inlet", nullptr, "K=SIGNAL",
          "a built-in test signal for signal inlet K of a box with more than two (from 2 to the one "
          "before the trigger inlet); repeatable. Without it, inlet K takes channel K of --input FILE",
          "more inlets (norv.multiscope~: one per channel, then the trigger inlet)"},
         [](o& r, const std::string& v) { r.inlet_signals.push_back(parse_inlet_signal(v)); }},
        {{"--duration", "-d", "SECONDS", "how much audio to run (default: the input file's length, or 1)", "time"},
         [](o& r, const std::string& v) { r.duration_s = number_in("--duration", v, 0, 1e6, false, "seconds"); }},
        {{"--sample-rate", "-r", "HZ",
          "the audio rate (default: the input file's rate, or 44100); files are played sample for "
          "sample, never resampled"},
         [](o& r, const std::string& v) { r.sample_rate = number_in("--sample-rate", v, 1, 1536000, true, "Hz"); }},
        {{"--vector-size", nullptr, "N", "frames per audio block (default 64)"},
         [](o& r, const std::string& v) { r.vector_size = integer_in("--vector-size", v, 1, 16384, "frames"); }},
        {{"--size", nullptr, "WxH",
          "resize the box as a user dragging its corner, in points (default 184x68); --scale "
          "multiplies the pixels",
          "box"},
         [](o& r, const std::string& v) { r.size = read_size(v); }},
        {{"--scale", nullptr, "S",
          "device pixel ratio of the view (default 1): 1 or 2 as screens have it, any from 0.5 up to 4"},
         [](o& r, const std::string& v) { r.scale = number_in("--scale", v, 0.5, 4, true, "a device pixel ratio"); }},
        {{"--set", nullptr, "'TIME ATTR VALUES'",
          "set an attribute at TIME seconds, as a message box would; repeatable, e.g. "
          "--set '0.5 mode trigger' --set '1 active 0'"},
         [](o& r, const std::string& v) { r.sets.push_back(read_set(v)); }},
        {{"--send", nullptr, "'TIME MESSAGE [ARGS]'",
          "send the box a message at TIME seconds, as a message box would, after any --set of the "
          "same time; repeatable, e.g. --send '0.5 bang'"},
         [](o& r, const std::string& v) { r.sends.push_back(read_send(v)); }},
        {{"--out", "-o", "FILE.png", "the box as it is at the end of the render, painted then",
          "output (each appears whole or not at all)"},
         [](o& r, const std::string& v) { r.out_png = v; }},
        {{"--frames", nullptr, "DIR",
          "one PNG per frame: DIR/frame-00000.png, frame-00001.png, ... (frames of an earlier, longer run past the "
          "last one are removed)"},
         [](o& r, const std::string& v) { r.frames_dir = v; }},
        {{"--animation", nullptr, "FILE.webp", "an animated WebP of the frames, looping"},
         [](o& r, const std::string& v) { r.animation = v; }},
        {{"--fps", nullptr, "N", "frames per second for --frames and --animation (default 25)"},
         [](o& r, const std::string& v) { r.fps = number_in("--fps", v, 0, 1000, false, "frames per second"); }},
        {{"--bangs", nullptr, nullptr,
          "print every bang of the outlet: its time in seconds and the audio engine's sample count "
          "when it left",
          "report"},
         [](o& r, const std::string&) { r.bangs = true; }},
        {{"--outlets", nullptr, nullptr,
          "print every message of every outlet as it left: the outlet (from 1), its time in seconds, "
          "the sample count and the message"},
         [](o& r, const std::string&) { r.outlets = true; }},
        {{"--measure", nullptr, nullptr,
          "min, max, peak-to-peak, RMS, DC and the fundamental of the shown samples, and the "
          "trigger rate over the render"},
         [](o& r, const std::string&) { r.measure = true; }},
        {{"--json", nullptr, nullptr, "print the report as one JSON object instead of text"},
         [](o& r, const std::string&) { r.json = true; }},
        {{"--quiet", "-q", nullptr,
          "no progress bar, no posted console lines and no line saying what was written (errors "
          "and warnings still show)"},
         [](o& r, const std::string&) { r.quiet = true; }},
        {{"--path", "-p", "DIR", "also look for plug-ins in DIR (repeatable)", "plug-ins"},
         [](o& r, const std::string& v) { r.plugin_paths.push_back(v); }},
    };
    return table;
}

} // namespace zelk::cli
