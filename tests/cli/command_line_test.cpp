/*
 * Hands command lines to zelk's parsers as lists of words and checks the options, the printed text
 * or the refusal that comes back. render_of and inspect_of call one command's own parser, starting
 * behind the command name, while printed_by goes through parse_command_line and runs the command
 * it returns. Refusals are expected as exceptions from parsing alone, before any command runs.
 * Simple lines are split by words; an argument with a blank inside has to be given as a ready
 * list.
 */
#include "zelk/app/command_table.h"
#include "zelk/app/help_command.h"
#include "zelk/cli/commands/inspect_command.h"
#include "zelk/cli/commands/render_command.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/help_text.h"
#include "zelk/cli/text/usage_error.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace zelk::cli {
namespace {

using zelk::app::help_format;
using zelk::app::parse_command_line;
using zelk::app::parse_help;

// Splits at any run of blanks and knows no quotes, so a quoted argument would fall apart here. An
// empty line gives an empty list, which is how the refusal test reaches "no command given".
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The options a command line starting with `render` reads; the line must not ask for help.
render_options render_of(const std::vector<std::string>& args) {
    // at(0) throws on an empty list, and parsing starts at index 1 because the parser expects the
    // words after the command name.
    EXPECT_EQ(args.at(0), "render");
    std::optional<render_options> options = parse_render(args, 1);
    // An empty optional means the line asked for help. The check is not fatal, so value_or
    // supplies default options instead of reading an empty optional.
    EXPECT_TRUE(options) << "read as a request for help";
    return options.value_or(render_options{});
}

// The counterpart of render_of for `inspect`, with the same fallback to default options when the
// line is taken as a request for help.
inspect_options inspect_of(const std::vector<std::string>& args) {
    EXPECT_EQ(args.at(0), "inspect");
    std::optional<inspect_options> options = parse_inspect(args, 1);
    EXPECT_TRUE(options) << "read as a request for help";
    return options.value_or(inspect_options{});
}

// What running the command line prints on standard output.
std::string printed_by(const std::vector<std::string>& args) {
    // Parsing yields a callable and happens before the capture starts, so a usage_error thrown
    // here leaves no capture open.
    command_run run = parse_command_line(args);
    testing::internal::CaptureStdout();
    // A non-fatal check lets the function reach GetCapturedStdout, which ends the capture even
    // when the command returns another status.
    EXPECT_EQ(run(), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(CommandLine, RenderDefaults) {
    const render_options o = render_of({"render", "--bangs"});
    EXPECT_EQ(o.box_text, "norv.scope~");
    EXPECT_EQ(o.vector_size, 64);
    EXPECT_EQ(o.fps, 25);
    EXPECT_EQ(o.scale, 1);
    // These three stay empty instead of holding a default, so an option that was not given can be
    // told from one that was.
    EXPECT_FALSE(o.duration_s);
    EXPECT_FALSE(o.sample_rate);
    EXPECT_FALSE(o.signal);
}

TEST(CommandLine, RenderOptionsInEitherFormAndPlace) {
    // Options stand before, between and behind the words of the box text, in the forms `--fps=50`,
    // `--fps 50` and `-d 2.5`.
    const render_options o = render_of({"render",
                                        "-o",
                                        "a.png",
                                        "norv.scope~",
                                        "@range",
                                        "-1",
                                        "1",
                                        "--fps=50",
                                        "--size",
                                        "368x136",
                                        "--scale",
                                        "2",
                                        "--set",
                                        "0.5 @mode trigger",
                                        "--set",
                                        "1 active 0",
                                        "--bangs",
                                        "--measure",
                                        "--json",
                                        "-d",
                                        "2.5",
                                        "-r",
                                        "48000",
                                        "--vector-size",
                                        "128",
                                        "-p",
                                        "/tmp",
                                        "--signal",
                                        "square:freq=20",
                                        "-t",
                                        "dc:offset=1"});
    // The bare words are joined by single spaces with the options taken out. The -1 belongs to
    // @range and must not be read as an option, although it starts with a dash.
    EXPECT_EQ(o.box_text, "norv.scope~ @range -1 1");
    EXPECT_EQ(*o.out_png, "a.png");
    EXPECT_EQ(o.fps, 50);
    EXPECT_EQ(o.size->width, 368);
    EXPECT_EQ(o.size->height, 136);
    EXPECT_EQ(o.scale, 2);
    // A repeated --set adds an entry and keeps the given order. Each value splits into time,
    // attribute and the rest, and the @ before an attribute is optional: "0.5 @mode trigger" gives
    // 0.5, mode and trigger.
    ASSERT_EQ(o.sets.size(), 2u);
    EXPECT_EQ(o.sets[0].time_s, 0.5);
    EXPECT_EQ(o.sets[0].attribute, "mode");
    EXPECT_EQ(o.sets[0].values, "trigger");
    EXPECT_EQ(o.sets[1].attribute, "active");
    EXPECT_EQ(o.sets[1].values, "0");
    EXPECT_TRUE(o.bangs && o.measure && o.json);
    EXPECT_EQ(*o.duration_s, 2.5);
    EXPECT_EQ(*o.sample_rate, 48000);
    EXPECT_EQ(o.vector_size, 128);
    EXPECT_EQ(o.plugin_paths, std::vector<std::string>{"/tmp"});
    EXPECT_EQ(o.signal->shape, signal_shape::square);
    EXPECT_EQ(o.trigger_signal->shape, signal_shape::dc);
}

TEST(CommandLine, ShortOptionsTakeTheirValueAttached) {
    // Everything behind the option letter is its value: -ssquare:freq=5 is -s with square:freq=5.
    const render_options o = render_of({"render", "-d2", "-ox.png", "-r48000", "-ssquare:freq=5", "-q"});
    EXPECT_EQ(*o.duration_s, 2);
    EXPECT_EQ(*o.out_png, "x.png");
    EXPECT_EQ(*o.sample_rate, 48000);
    EXPECT_EQ(o.signal->shape, signal_shape::square);
    EXPECT_TRUE(o.quiet);
    // A flag takes nothing attached: -qx is no option zelk has.
    EXPECT_THROW(parse_command_line({"render", "-o", "x.png", "-qx"}), usage_error);
}

TEST(CommandLine, FileInputsAndChannels) {
    // The trigger channel may be picked from the --input file alone; no --trigger-input is needed.
    const render_options o = render_of(words("render -i in.wav --channel 2 --trigger-channel 1 --measure"));
    EXPECT_EQ(*o.input_file, "in.wav");
    EXPECT_EQ(*o.channel, 2);
    EXPECT_EQ(*o.trigger_channel, 1);
    // The inlets are fed independently, so a signal on the first goes with a file on the second.
    // Only two feeds for the same inlet are refused.
    const render_options other = render_of(words("render --signal sine --trigger-input t.flac -o x.png"));
    EXPECT_EQ(*other.trigger_file, "t.flac");
}

TEST(CommandLine, HelpVersionAndInspect) {
    const auto& docs = zelk::app::command_docs();
    EXPECT_EQ(printed_by({"--help"}), main_help(docs));
    EXPECT_EQ(printed_by({"--version"}), version_text());
    // --help wins even behind other options, and the parser reports it as an empty optional
    // instead of options.
    EXPECT_FALSE(parse_render({"render", "--fps", "10", "--help"}, 1));
    EXPECT_EQ(printed_by({"render", "--fps", "10", "--help"}), command_help(docs, "render"));
    EXPECT_EQ(parse_help({"help", "inspect"}, 1)->topic, "inspect");
    const inspect_options inspect = inspect_of({"inspect", "--json", "norv.scope~"});
    EXPECT_TRUE(inspect.json);
    EXPECT_EQ(inspect.box_text, "norv.scope~");
    // Without words inspect falls back on the default class, but with --list the box text stays
    // empty, since the list is not about one class.
    EXPECT_EQ(inspect_of({"inspect"}).box_text, "norv.scope~");
    const inspect_options list = inspect_of({"inspect", "--list"});
    EXPECT_TRUE(list.list);
    EXPECT_EQ(list.box_text, "");
}

TEST(CommandLine, RefusalsNameWhatWasWrong) {
    // `says` is a part of the expected message, not the whole of it, so the text around it may
    // change freely.
    struct bad_case {
        const char* line;
        const char* says;
    };
    // The lines go through words, so `--set 0.5 mode trigger` arrives as it would from a shell
    // without quotes: --set gets only 0.5, and the message has to point to the quoting.
    const bad_case cases[] = {
        {"", "no command given"},
        {"draw", "unknown command 'draw'"},
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"render --frobnicate", "unknown option '--frobnicate' for 'render'"},
        {"inspect --out x.png", "unknown option '--out' for 'inspect'"},
        {"inspect --list norv.scope~", "--list shows every class: give it no BOX TEXT"},
        {"render --out", "option '--out' needs a value"},
        {"render --bangs=yes", "option '--bangs' takes no value"},
        {"render --fps 0", "bad value '0' for --fps"},
        {"render --fps fast", "bad value 'fast' for --fps"},
        {"render --duration -1", "bad value '-1' for --duration"},
        {"render --duration 2e6", "bad value '2e6' for --duration: expected seconds above 0 up to 1000000"},
        {"render --sample-rate 0", "bad value '0' for --sample-rate"},
        {"render --vector-size 0", "bad value '0' for --vector-size"},
        {"render --vector-size 1.5", "bad value '1.5' for --vector-size"},
        {"render --channel 0 -i a.wav", "bad value '0' for --channel"},
        {"render --size 100", "bad value '100' for --size"},
        {"render --size 0x10", "bad value '0x10' for --size"},
        {"render --size 10xten", "bad value '10xten' for --size"},
        {"render --scale 9", "bad value '9' for --scale"},
        {"render --set mode", "bad value 'mode' for --set"},
        {"render --set 0.5 mode trigger",
         "such as '0.5 mode trigger' (quote it whole: the shell splits it at its spaces)"},
        {"render --send 0.5 bang", "such as '0.5 bang' (quote it whole: the shell splits it at its spaces)"},
        {"render --signal bogus", "bad signal 'bogus'"},
        {"render --input a.wav --signal sine", "--input and --signal both feed the first inlet"},
        {"render --trigger-input a.wav --trigger sine", "--trigger-input and --trigger both"},
        {"render --channel 2", "--channel needs --input FILE"},
        {"render --trigger-channel 2", "--trigger-channel needs --input FILE or --trigger-input FILE"},
        {"render --size 10", "expected WIDTHxHEIGHT in points"},
        {"render -o x.jpg", "bad value 'x.jpg' for --out: zelk writes a PNG picture there; give a name ending in .png"},
        {"render -o picture", "give a name ending in .png"},
        {"render --animation out.gif",
         "bad value 'out.gif' for --animation: zelk writes an animated WebP there; "
         "give a name ending in .webp"},
        {"help draw", "unknown command 'draw'"},
        // Near misses name what was meant.
        {"rendr", "unknown command 'rendr'; did you mean 'render'?"},
        {"help inspcet", "unknown command 'inspcet'; did you mean 'inspect'?"},
        {"help --mna", "unknown option '--mna' for 'help'; did you mean '--man'?"},
        {"--verison", "unknown option '--verison'; did you mean '--version'?"},
        {"render --duraton 2", "unknown option '--duraton' for 'render'; did you mean '--duration'?"},
        {"inspect --jsn", "unknown option '--jsn' for 'inspect'; did you mean '--json'?"},
        {"render --signal sin",
         "unknown shape 'sin' (one of: sine, square, saw, triangle, noise, chirp, impulse, "
         "dc); did you mean 'sine'?"},
        {"render --signal sine:frq=3",
         "sine takes no key 'frq' (it takes: freq amp offset phase); did you mean "
         "'freq'?"},
    };
    for (const auto& c : cases) {
        try {
            parse_command_line(words(c.line));
            // Reached only when parsing did not throw. It is not fatal, so the remaining lines are
            // still tried.
            ADD_FAILURE() << "accepted '" << c.line << "'";
        } catch (const usage_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << "'" << c.line << "' gave: " << error.what();
        }
    }
}

TEST(CommandLine, AnUnknownOptionKeepsTheWordsThatMayNameItsClass) {
    // Far from every option: the caller may find it among the attributes of the box's class.
    try {
        // The parser can't know whether 512 is the value of --sampels or box text, so the error
        // carries both bare words for the caller to sort out.
        parse_command_line(words("render --sampels 512 norv.other~ -p plugins"));
        ADD_FAILURE() << "accepted '--sampels'";
    } catch (const unknown_option_error& error) {
        EXPECT_EQ(error.option, "--sampels");
        EXPECT_EQ(error.command, "render");
        EXPECT_EQ(error.words, (std::vector<std::string>{"512", "norv.other~"}));
        // The -p stands behind the unknown option and is still reported, so the rest of the line
        // must be read before the error is thrown.
        EXPECT_EQ(error.plugin_paths, std::vector<std::string>{"plugins"});
        // The whole text is compared, which also proves that no "did you mean" is added for a name
        // this far off.
        EXPECT_STREQ(error.what(), "unknown option '--sampels' for 'render' (see 'zelk render --help')");
    }
}

TEST(CommandLine, HelpPrintsTheManPageAndTheCompletion) {
    EXPECT_EQ(parse_help({"help", "--man"}, 1)->format, help_format::man_page);
    EXPECT_EQ(parse_help({"help", "--bash-completion"}, 1)->format, help_format::bash_completion);
    EXPECT_EQ(parse_help({"help", "render"}, 1)->format, help_format::text);
}

TEST(CommandLine, SettingsAloneAreForTheDefaultClass) {
    // Words that begin with an @ setting get the default class put in front. In the last case the
    // first word names a class, so nothing is added.
    EXPECT_EQ(render_of({"render", "-o", "x.png", "@mode", "trigger"}).box_text, "norv.scope~ @mode trigger");
    EXPECT_EQ(inspect_of({"inspect", "@grid 3"}).box_text, "norv.scope~ @grid 3");
    EXPECT_EQ(render_of({"render", "other.thing~ @x 1", "--bangs"}).box_text, "other.thing~ @x 1");
}

TEST(CommandLine, SetKeepsQuotedValuesWhole) {
    // The two blanks after the time are skipped, while the quotes stay in the value, so its three
    // words can later be read as one.
    const render_options o = render_of({"render", "--set", "0.25  grid \"horizontal and vertical\"", "-o", "x.png"});
    ASSERT_EQ(o.sets.size(), 1u);
    EXPECT_EQ(o.sets[0].values, "\"horizontal and vertical\"");
}

} // namespace
} // namespace zelk::cli
