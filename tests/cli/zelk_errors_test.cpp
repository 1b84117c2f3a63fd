// What zelk does with bad input: one line naming the fault, exit status 2, and nothing left
// behind where an output was asked for.
#include "tests/cli/run_zelk.h"
#include "tests/cli/test_audio.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace zelk::cli::testing {
namespace {

// Fixture for running zelk on bad input, on outputs it must refuse and under signals. GoogleTest
// builds a new fixture for each test, so no test sees another's files. The tests that look for
// leftovers share one pattern: collect the folder's names, run zelk, collect them again and
// compare the two sets. entries() returns dot names as well, so staged files show up too. The
// leading :: in ::testing is needed, as a bare testing names the enclosing zelk::cli::testing.
class ZelkErrors : public ::testing::Test {
protected:
    // text.wav has an audio name but no audio, plain.txt stands where a folder is wanted, mono.wav
    // is valid with a single channel, and fast.wav has a rate of 20000000 Hz, above the 1536000
    // zelk accepts. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        std::ofstream(folder / "text.wav") << "no audio here, only words";
        std::ofstream(folder / "plain.txt") << "a file, not a folder";
        ASSERT_TRUE(write_wav(folder / "mono.wav", 8000, 1, 800, [](long, int) { return 0.1; }));
        ASSERT_TRUE(write_wav(folder / "fast.wav", 20000000, 1, 800, [](long, int) { return 0.1; }));
    }
    temp_folder folder;
};

TEST_F(ZelkErrors, EachFaultIsNamedAndLeavesNoOutput) {
    const std::string out = folder / "out.png";
    const std::string webp = folder / "out.webp";
    const std::string frames = folder / "frames";
    struct error_case {
        std::vector<std::string> args;
        std::string message; // the line zelk prints, or its start
    };
    // Some rows rest on arithmetic: 0.01 s holds no frame because the first one at 25 fps closes
    // after 0.04 s, and 8192 points at scale 3 make 24576 pixels a side. A row may hold a
    // fragment, since the text is looked up anywhere in standard error. norv.scop~ comes twice,
    // for the start of its message and for the hint at its end, which leaves the list of searched
    // places between them unchecked.
    const error_case cases[] = {
        {{"draw"}, "zelk: unknown command 'draw'"},
        {{}, "zelk: no command given"},
        {{"render", "-o", out, "--colour", "red"}, "zelk: unknown option '--colour' for 'render'"},
        {{"render", "-o", out, "--fps", "0", "--frames", frames}, "zelk: bad value '0' for --fps"},
        {{"render", "-o", out, "--signal", "sine:frq=3"}, "zelk: bad signal 'sine:frq=3': sine takes no key 'frq'"},
        {{"render", "-o", out, "norv.nothing~"}, "zelk: unknown class 'norv.nothing~'"},
        {{"render", "-o", out, "norv.scope~ @colour 1"}, "zelk: norv.scope~ has no attribute 'colour'"},
        {{"render", "-o", out, "--set", "0.1 colour 1"}, "zelk: norv.scope~ has no attribute 'colour'"},
        {{"render", "-o", out, "--set", "0.5 mode sideways"},
         "zelk: bad value 'sideways' for attribute 'mode': expected one of history, trigger"},
        {{"render", "-o", out, "norv.scope~ @samples many"},
         "zelk: bad value 'many' for attribute 'samples': expected a number"},
        {{"render", "-o", out, "norv.scope~ @grid horizontal and vertical"}, "zelk: attribute 'grid' takes one value"},
        {{"render", "-o", out, "norv.scope~ @mode"}, "zelk: attribute 'mode' needs a value"},
        // A quote left open would be read as closed at the end, changing what the text says.
        {{"render", "-o", out, "norv.scope~ @grid \"horizontal and vertical"},
         "zelk: bad box text 'norv.scope~ @grid \"horizontal and vertical': a double quote is not closed"},
        {{"render", "-o", out, "--set", "0.5 grid \"horizontal"},
         "zelk: bad value '0.5 grid \"horizontal' for --set: a double quote is not closed"},
        {{"render", "-o", out, "--send", "0.5 bang \"x"}, "zelk: bad value '0.5 bang \"x' for --send: a double quote"},
        {{"render", "-o", out, "--send", "0.5 bang 1 2 3"},
         "zelk: --send '0.5 bang 1 2 3': 'bang' takes no arguments, got '1 2 3'"},
        {{"inspect", "norv.scope~ @grid \"off\\\""},
         "zelk: bad box text 'norv.scope~ @grid \"off\\\"': a double quote"},
        {{"render", "-o", out, "--set", "5 mode trigger"}, "zelk: --set '5 mode trigger' comes after the end"},
        {{"render", "-o", out, "--input", folder / "missing.wav"},
         "zelk: cannot read '" + folder / "missing.wav" + "': No such file or directory"},
        {{"render", "-o", out, "--input", folder / "text.wav"}, "zelk: cannot read '" + folder / "text.wav" + "': "},
        {{"render", "-o", out, "--trigger-input", folder / "missing.wav"}, "zelk: cannot read '"},
        {{"render", "-o", out, "--input", folder / "mono.wav", "--channel", "2"},
         "zelk: '" + folder / "mono.wav" + "' has 1 channel; there is no channel 2"},
        {{"render", "-o", folder / "no/such/out.png"},
         "zelk: cannot write '" + folder / "no/such/out.png" + "': there is no folder '" + folder / "no/such" + "'"},
        {{"render", "-o", out, "--frames", folder / "no/frames"},
         "zelk: cannot write '" + folder / "no/frames" + "': there is no folder '" + folder / "no" + "'"},
        {{"render", "-o", out, "--frames", folder / "plain.txt"},
         "zelk: cannot write '" + folder / "plain.txt" + "': Not a directory"},
        {{"render", "-o", out, "--animation", folder / "plain.txt/a.webp"}, "zelk: cannot write '"},
        {{"render", "--animation", webp, "--duration", "0.01"}, "zelk: a render of 0.01 s at 25 fps has no frame"},
        // A picture named as a frame would be overwritten by it, or removed with an earlier run's.
        {{"render", "-o", frames + "/frame-00000.png", "--frames", frames},
         "zelk: --out '" + frames + "/frame-00000.png' is named like the frames --frames keeps in '" + frames + "'"},
        {{"render", "-o", folder / "frame-00099.png", "--frames", folder / "."}, "is named like the frames"},
        {{"render", "-o", out, "-i", "-", "--trigger-input", "-"},
         "zelk: --input and --trigger-input cannot both read standard input"},
        {{"render", "-o", out, "--sample-rate", "0.5"},
         "zelk: bad value '0.5' for --sample-rate: expected Hz from 1 up to 1536000"},
        {{"render", "-o", out, "--input", folder / "fast.wav"},
         "zelk: a sample rate of 20000000 Hz (the rate of '" + folder / "fast.wav" + "') is outside what zelk runs at"},
        {{"render", "-o", out, "--size", "8192x8192", "--scale", "3"},
         "zelk: a box of 8192x8192 points at --scale 3 is 24576x24576 device pixels; at most"},
        {{"render", "-o", out, "--path", folder / "nowhere"},
         "zelk: bad value '" + folder / "nowhere" + "' for --path"},
        {{"inspect", "norv.nothing~"}, "zelk: unknown class 'norv.nothing~'"},
        {{"inspect", "norv.scope~ @nope 1"}, "zelk: norv.scope~ has no attribute 'nope'"},
        // Near misses: the message says what was meant.
        {{"rendr"}, "zelk: unknown command 'rendr'; did you mean 'render'?"},
        {{"render", "-o", out, "norv.scope~ @mod trigger"}, "no attribute 'mod'; did you mean 'mode'?"},
        {{"render", "-o", out, "@gird 1"}, "no attribute 'gird'; did you mean 'grid'?"},
        {{"render", "-o", out, "@horizontal_divisions 3"},
         "no attribute 'horizontal_divisions'; did you mean 'horizonal_divisions'?"},
        {{"render", "-o", out, "@mode trigered"}, "or an index from 0; did you mean 'trigger'?"},
        {{"render", "-o", out, "--set", "0.5 mode Trigger"}, "or an index from 0; did you mean 'trigger'?"},
        {{"render", "-o", out, "norv.scop~"}, "zelk: unknown class 'norv.scop~' (searched: "},
        {{"render", "-o", out, "norv.scop~"}, "; did you mean 'norv.scope~'?"},
        {{"render", "-o", out, "--sampels", "512"},
         "zelk: unknown option '--sampels' for 'render'; did you mean the attribute '@samples'"},
        {{"inspect", "--gird", "norv.scope~ @mode trigger"}, "did you mean the attribute '@grid'"},
        {{"render", "-o", out, "---", " ", "norv.nothing~"}, "zelk: unknown option '---' for 'render' (see "},
        // The object's own complaints, and outputs named for another format.
        {{"render", "-o", out, "norv.scope~ @range 1"},
         "zelk: the object posted an error while 'norv.scope~ @range 1' was created; nothing written"},
        {{"render", "-o", out, "--set", "0.5 range 3"}, "zelk: the object posted an error at --set '0.5 range 3'"},
        {{"inspect", "norv.scope~ @range 1"},
         "zelk: the object posted an error while 'norv.scope~ @range 1' was created"},
        {{"render", "-o", folder / "out.jpg"},
         "for --out: zelk writes a PNG picture there; give a name ending in .png"},
        {{"render", "-o", out, "--animation", folder / "out.gif"},
         "for --animation: zelk writes an animated WebP there; give a name ending in .webp"},
    };
    std::set<std::string> before;
    for (const auto& name : folder.entries()) before.insert(name);
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Every output at once, where the case has room for them, so none can slip through.
        if (std::find(args.begin(), args.end(), "--frames") == args.end() && !args.empty() && args[0] == "render" &&
            std::find(args.begin(), args.end(), "--animation") == args.end()) {
            // So render -o out.png @gird 1 also gets --animation out.webp. The test for an empty
            // list protects args[0], as one row has no arguments, and rows with --frames or
            // --animation keep the outputs they name.
            args.insert(args.end(), {"--animation", webp});
        }
        run_result result = run_zelk(args);
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // zelk's own complaint is one line, and the last thing it says.
        size_t line = result.err.rfind("zelk: ");
        // ASSERT rather than EXPECT, because the next check searches from this position. rfind
        // picks the last complaint, so earlier output does not matter.
        ASSERT_NE(line, std::string::npos) << result.err;
        // The first newline after the complaint has to be the last character, which rules out a
        // second line. With no newline find returns npos, which differs from size() - 1 because
        // the text is not empty here.
        EXPECT_EQ(result.err.find('\n', line), result.err.size() - 1) << result.err;
        // The C++ runtime prints a line with this word when an uncaught exception ends the
        // program; a fault has to be reported by zelk itself.
        EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
        std::set<std::string> after;
        for (const auto& name : folder.entries()) after.insert(name);
        EXPECT_EQ(after, before) << "files left behind";
    }
}

// The complaint that no output was asked for has the lowest rank: each command line here lacks
// one, and where it holds another fault too, that fault is the one reported.
TEST_F(ZelkErrors, NothingToDoComesAfterWhatWasMistyped) {
    const std::string nothing_to_do =
        "zelk: nothing to do: give -o, --frames, --animation, --bangs, --outlets or --measure\n";
    struct order_case {
        std::vector<std::string> args;
        std::string message;
    };
    const order_case cases[] = {
        {{"render"}, nothing_to_do},
        {{"render", "--json", "--fps", "10"}, nothing_to_do},
        {{"render", "norv.scope~ @mode trigger"}, nothing_to_do},
        // A first try without an output still hears about its typo.
        {{"render", "@mod trigger"}, "zelk: norv.scope~ has no attribute 'mod'; did you mean 'mode'?\n"},
        {{"render", "norv.scop~"}, "; did you mean 'norv.scope~'?\n"},
        {{"render", "--set", "0.5 mode trigered"}, "did you mean 'trigger'?\n"},
        {{"render", "-i", folder / "missing.wav"}, "No such file or directory\n"},
        {{"render", "norv.scope~ @range 1"}, "was created; nothing written\n"},
        {{"render", "--size", "8192x8192", "--scale", "3"}, "give a smaller --size or --scale\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        run_result result = run_zelk(c.args);
        EXPECT_EQ(result.status, 2);
        // Without this guard a shorter text would make the unsigned subtraction below wrap round,
        // and substr would throw std::out_of_range for a start past the end.
        ASSERT_GE(result.err.size(), c.message.size()) << result.err;
        // Comparing the tail lets a row leave out the start of its message, such as the path of
        // the missing file, and still proves that nothing follows it.
        EXPECT_EQ(result.err.substr(result.err.size() - c.message.size()), c.message);
    }
}

// Runs one long render per signal and interrupts it once frames are being written, with the
// outputs half done. The rounds share the folder, so each relies on the one before having removed
// its frames: a leftover folder would look like a start.
TEST_F(ZelkErrors, InterruptedRenderLeavesNothingBehind) {
    std::set<std::string> before;
    for (const auto& name : folder.entries()) before.insert(name);
    // Each exits as a shell reports a program the signal ended: 128 + its number.
    for (int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        // Ten minutes of audio with frames takes far longer than it takes to see it start.
        running_zelk zelk(
            {"render", "--quiet", "--duration", "600", "--frames", folder / "frames", "-o", folder / "end.png"});
        bool started = false;
        for (int i = 0; i < 2000 && !started; ++i) {
            std::error_code ignored;
            // exists has to come first: is_empty with an error code returns false on failure, so a
            // folder not yet made would otherwise count as filled. The loop asks up to 2000 times,
            // 5 ms apart, so it gives up after about ten seconds.
            started = std::filesystem::exists(folder / "frames", ignored) &&
                      !std::filesystem::is_empty(folder / "frames", ignored);
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(started) << "zelk never began writing frames";
        zelk.signal(signal);
        EXPECT_EQ(zelk.wait(), 128 + signal);
        std::set<std::string> after;
        for (const auto& name : folder.entries()) after.insert(name);
        EXPECT_EQ(after, before);
    }
}

// A report for a reader that has gone (`| head` done) raises SIGPIPE after the outputs are in
// place: they stay, nothing is left staged, and zelk says the report did not arrive.
TEST_F(ZelkErrors, AClosedStandardOutputLeavesTheOutputsAndNoTemporaries) {
    // Unlike the other leftover checks, this one expects two new names. Equality then works both
    // ways: a lost output is a missing name, and a staged file an extra one.
    std::set<std::string> expected;
    for (const auto& name : folder.entries()) expected.insert(name);
    expected.insert({"end.png", "end.webp"});
    run_setup setup;
    // With no reader on the pipe a write raises SIGPIPE, or fails with EPIPE where that signal is
    // caught or ignored; Broken pipe is the text of EPIPE.
    setup.output_to_closed_pipe = true;
    run_result result = run_zelk({"render", "--quiet", "--json", "--bangs", "-o", folder / "end.png", "--animation",
                                  folder / "end.webp", "norv.scope~ @mode trigger"},
                                 setup);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("to standard output: Broken pipe"), std::string::npos) << result.err;
    std::set<std::string> after;
    for (const auto& name : folder.entries()) after.insert(name);
    EXPECT_EQ(after, expected);
}

// A clock re-armed for ever at the same instant once kept the main thread from ever looking at
// the signals; the stop comes all the same, with nothing left behind.
TEST_F(ZelkErrors, AStopComesWhateverTheObjectDoes) {
    std::set<std::string> before;
    for (const auto& name : folder.entries()) before.insert(name);
    // An interval of 1e-20 is too small to move a time held in a double: the neighbours of 40.0
    // are about 7e-15 away, so 40.0 + 1e-20 is 40.0 again.
    running_zelk zelk({"render", "--quiet", "--duration", "600", "--frames", folder / "frames", "-o",
                       folder / "end.png", "norv.scope~ @interval 1e-20"});
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        // The sign of a start is the staged file for end.png rather than a frame, since a clock
        // stuck at one instant may never let a frame close. Or-ing with started keeps a match when
        // later names do not fit.
        for (const auto& name : folder.entries()) started = started || name.starts_with(".end.png.zelk-");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started) << "zelk never staged its output";
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well into the render
    zelk.signal(SIGTERM);
    // SIGTERM is 15, so the status is 143. The bound turns a zelk that never looks at the signal
    // into a failed check rather than a test that hangs.
    EXPECT_EQ(zelk.wait_at_most(30), 128 + SIGTERM);
    std::set<std::string> after;
    for (const auto& name : folder.entries()) after.insert(name);
    EXPECT_EQ(after, before);
}

// A link, a FIFO or a folder where an output goes stops the render before anything is
// replaced: the earlier run's picture, animation and frames stay as they were.
TEST_F(ZelkErrors, OutputsReplaceOnlyRegularFilesAndAllOrNothing) {
    const std::string out = folder / "out.png", webp = folder / "out.webp", frames = folder / "frames";
    std::ofstream(out) << "old picture";
    std::ofstream(webp) << "old animation";
    std::filesystem::create_directory(frames);
    for (const char* name : {"frame-00000.png", "frame-00001.png"}) std::ofstream(frames + "/" + name) << "old frame";
    // 0.2 s at 25 fps is five frames, frame-00000 to frame-00004, so this folder stands in the way
    // of the third, after two that could have been replaced.
    std::filesystem::create_directory(frames + "/frame-00002.png");
    // On Linux this path is the standard output of whichever process opens it, so following the
    // link would send the picture there.
    std::filesystem::create_symlink("/proc/self/fd/1", folder / "stdout.png");
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so zelk has
    // to notice the kind of file before opening it that way.
    ASSERT_EQ(::mkfifo((folder / "pipe.webp").c_str(), 0600), 0);
    std::set<std::string> before;
    for (const auto& name : folder.entries()) before.insert(name);

    struct output_case {
        std::vector<std::string> outputs;
        std::string message;
    };
    // In the last two rows -o comes first and names a plain file that could be replaced; a later
    // output is the one refused. A render that replaced its outputs one by one would already have
    // lost the old picture by then.
    const output_case cases[] = {
        {{"-o", folder / "stdout.png"}, "zelk: cannot write '" + folder / "stdout.png" + "': it is a symbolic link"},
        {{"-o", out, "--animation", folder / "pipe.webp"},
         "zelk: cannot write '" + folder / "pipe.webp" + "': it is a FIFO"},
        {{"-o", out, "--animation", webp, "--frames", frames},
         "zelk: cannot write '" + frames + "/frame-00002.png': Is a directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "--quiet", "--duration", "0.2"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    std::set<std::string> after;
    for (const auto& name : folder.entries()) after.insert(name);
    EXPECT_EQ(after, before);
    // The set of names would not show a link or FIFO replaced by a regular file of the same name,
    // so the kinds are checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "stdout.png"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe.webp"));
    // A file that cannot be opened reads as an empty text, so a missing output fails the
    // comparison instead of stopping the test.
    auto content = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(content(out), "old picture");
    EXPECT_EQ(content(webp), "old animation");
    EXPECT_EQ(content(frames + "/frame-00001.png"), "old frame");
    EXPECT_EQ(folder.entries("frames").size(), 3u);
}

TEST_F(ZelkErrors, AReportThatCannotBeWrittenIsAFailure) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"render", "--measure"},
             {"inspect"},
             {"--version"},
             {"live", "--headless", "--no-server", "--duration", "0.2", "--measure"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_setup setup;
        // Linux lets /dev/full be opened but fails each write with ENOSPC. Buffered output meets
        // that error only when flushed, so a status settled before the last flush would miss it.
        setup.output_to = "/dev/full";
        run_result result = run_zelk(args, setup);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find("standard output: No space left on device"), std::string::npos) << result.err;
    }
}

// Tells the outcomes apart by message: "cannot load" means the file was found and then refused,
// "unknown class" that no searched folder had it.
TEST_F(ZelkErrors, PluginSearchPathFromOptionAndEnvironment) {
    // A "library" that is no library: found by name in the extra folder, then refused by the
    // loader, which proves the folder was searched.
    std::filesystem::create_directory(folder / "extra");
    std::ofstream(folder / "extra/norv.broken~.so") << "not a library";
    run_result by_option = run_zelk({"inspect", "--path", folder / "extra", "norv.broken~"});
    EXPECT_EQ(by_option.status, 2);
    EXPECT_NE(by_option.err.find("zelk: cannot load class 'norv.broken~'"), std::string::npos) << by_option.err;
    // The variable takes several folders separated by colons. The first does not exist, so the
    // search has to pass over it and go on to the second.
    run_result by_environment = run_zelk({"inspect", "norv.broken~"}, {"ZELK_PATH=/nonexistent:" + folder / "extra"});
    EXPECT_EQ(by_environment.status, 2);
    EXPECT_NE(by_environment.err.find("zelk: cannot load class 'norv.broken~'"), std::string::npos)
        << by_environment.err;
    // The control run: with neither the option nor the variable given, the class is unknown, so
    // the runs above did find it through the extra folder.
    run_result unsearched = run_zelk({"inspect", "norv.broken~"});
    EXPECT_NE(unsearched.err.find("zelk: unknown class 'norv.broken~'"), std::string::npos) << unsearched.err;
}

} // namespace
} // namespace zelk::cli::testing
