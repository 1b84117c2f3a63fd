// zelk render, run as a user runs it: pictures, trace position, bangs, frames, animation,
// measurements.
#include "tests/cli/json_value.h"
#include "tests/cli/run_zelk.h"
#include "tests/cli/test_audio.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace zelk::cli::testing {
namespace {

class ZelkRender : public ::testing::Test {
protected:
    // Runs zelk and insists that it succeeded.
    run_result ok(const std::vector<std::string>& args) {
        run_result result = run_zelk(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    }
    temp_folder folder;
};

int channel_distance(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        largest =
            std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
    }
    return largest;
}

// The centre, in pixel rows, of what is drawn over the background in column x.
double trace_centre(const png_picture& picture, int x, uint32_t background) {
    double weight = 0, sum = 0;
    for (int y = 0; y < picture.height; ++y) {
        int d = channel_distance(picture.at(x, y), background);
        if (d < 24) continue; // antialiasing fringes and rounding are not the trace
        weight += d;
        sum += d * (y + 0.5);
    }
    return weight > 0 ? sum / weight : -1;
}

TEST_F(ZelkRender, PictureHasTheBoxSizeTimesTheScale) {
    struct size_case {
        std::vector<std::string> options;
        int width, height;
    };
    const size_case cases[] = {
        {{}, 184, 68},
        {{"--size", "368x136"}, 368, 136},
        {{"--scale", "2"}, 368, 136},
        {{"--size", "100x40", "--scale", "2"}, 200, 80},
        {{"--size", "5x300"}, 10, 300}, // the object keeps its box at least 10 pixels wide
    };
    for (const auto& c : cases) {
        std::string out = folder / "sine.png";
        std::vector<std::string> args{"render", "--signal", "sine:freq=440,amp=0.8", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ok(args);
        EXPECT_EQ(png_header_size(out), std::make_pair(c.width, c.height)) << ::testing::PrintToString(c.options);
    }
}

// The scope maps the first value of "range" to the top row and the second to the bottom, so a
// DC level v with the default range -1..1 sits at row H * (v + 1) / 2.
TEST_F(ZelkRender, TraceSitsWhereTheSignalSays) {
    struct level_case {
        const char* level;
        const char* box;
        double row; // of a 68 pixel high box
    };
    const level_case cases[] = {
        {"0.5", "norv.scope~", 51},
        {"-0.5", "norv.scope~", 17},
        {"0", "norv.scope~", 34},
        {"0.5", "norv.scope~ @range 1 -1", 17}, // mirrored
        {"0.25", "norv.scope~ @range 0 1", 17},
    };
    for (const auto& c : cases) {
        std::string out = folder / "dc.png";
        ok({"render", "--signal", std::string("dc:offset=") + c.level, "--duration", "1.5", "-o", out, c.box});
        png_picture picture = read_png(out);
        ASSERT_EQ(picture.width, 184);
        ASSERT_EQ(picture.height, 68);
        // Far from the trace, the middle column shows the background.
        uint32_t background = picture.at(92, c.row < 34 ? 60 : 6);
        EXPECT_NEAR(trace_centre(picture, 92, background), c.row, 1.0) << c.level << " in " << c.box;
        EXPECT_NEAR(trace_centre(picture, 30, background), c.row, 1.0) << c.level << " in " << c.box;
    }
}

// With a square wave of period 400 the trigger re-arms only after a completed capture and one
// sample below the threshold, so a capture of N = 398 catches every rising edge (N + 2 = 400)
// and N = 399 only every other one.
TEST_F(ZelkRender, TriggerModeBangsFollowTheRearmRule) {
    struct bang_case {
        const char* samples;
        int64_t edge_step; // samples between triggers
        size_t bangs;
    };
    for (auto c : {bang_case{"100", 400, 20}, bang_case{"398", 400, 20}, bang_case{"399", 800, 10}}) {
        run_result result = ok({"render", "--signal", "square:freq=20", "--sample-rate", "8000", "--bangs",
                                std::string("norv.scope~ @mode trigger @samples ") + c.samples});
        std::istringstream lines(result.out);
        std::vector<std::string> bangs;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("bang ", 0) == 0) bangs.push_back(line);
        }
        ASSERT_EQ(bangs.size(), c.bangs) << "N = " << c.samples << "\n" << result.out;
        for (size_t k = 0; k < bangs.size(); ++k) {
            double seconds = 0;
            long long sample = 0;
            ASSERT_EQ(std::sscanf(bangs[k].c_str(), "bang %lf s sample %lld", &seconds, &sample), 2) << bangs[k];
            // A bang leaves with the drain after its block: at most one block of 64 frames and
            // one millisecond (8 frames) after the triggering sample.
            long long trigger = static_cast<long long>(k) * c.edge_step;
            EXPECT_GE(sample, trigger) << bangs[k];
            EXPECT_LE(sample, trigger + 64 + 8) << bangs[k];
            EXPECT_NEAR(seconds, sample / 8000.0, 0.0011) << bangs[k];
        }
    }
}

// A frame closes each whole 1/fps of the render, the last one too where the arithmetic rounds a
// hair either side of it (0.29 x 100 is 28.999999999999996; 30 x 1000/30 ms is past 1000 ms).
TEST_F(ZelkRender, FramesCloseEveryWholeIntervalOfTheRender) {
    struct frame_case {
        const char* duration;
        const char* fps;
        size_t frames;
    };
    for (const auto& c : {frame_case{"0.29", "100", 29}, frame_case{"1", "30", 30}, frame_case{"0.5", "3", 1}}) {
        SCOPED_TRACE(std::string(c.duration) + " s at " + c.fps + " fps");
        std::filesystem::remove_all(folder / "frames");
        ok({"render", "-q", "--duration", c.duration, "--fps", c.fps, "--frames", folder / "frames"});
        EXPECT_EQ(folder.entries("frames").size(), c.frames);
    }
}

TEST_F(ZelkRender, EightSecondFileGivesTwoHundredFramesAndAnAnimation) {
    std::string wav = folder / "eight.wav";
    ASSERT_TRUE(write_wav(wav, 8000, 1, 8 * 8000,
                          [](long frame, int) { return 0.6 * std::sin(2 * M_PI * 3 * frame / 8000.0); }));
    std::string frames = folder / "frames";
    std::string animation = folder / "eight.webp";
    ok({"render", "--input", wav, "--fps", "25", "--frames", frames, "--animation", animation});

    std::vector<std::string> names = folder.entries("frames");
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 200u);
    EXPECT_EQ(names.front(), "frame-00000.png");
    EXPECT_EQ(names.back(), "frame-00199.png");
    EXPECT_EQ(png_header_size(frames + "/frame-00123.png"), std::make_pair(184, 68));

    // An animated WebP: RIFF container, animation header, frames whose durations add up to
    // the eight seconds.
    std::ifstream in(animation, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 20u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    ASSERT_EQ(bytes.substr(8, 4), "WEBP");
    auto u24 = [&](size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
               static_cast<unsigned char>(bytes[at + 2]) << 16;
    };
    bool animated = false;
    long total_ms = 0;
    int anmf = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string tag = bytes.substr(at, 4);
        size_t size = u24(at + 4) | static_cast<size_t>(static_cast<unsigned char>(bytes[at + 7])) << 24;
        if (tag == "ANIM") animated = true;
        if (tag == "ANMF") {
            ++anmf;
            total_ms += static_cast<long>(u24(at + 8 + 12));
        }
        at += 8 + size + (size & 1);
    }
    EXPECT_TRUE(animated);
    EXPECT_GT(anmf, 1);
    EXPECT_EQ(total_ms, 8000);
}

// A shorter run into the folder of a longer one: the old run's extra frames would read as part
// of the new one, so they go; names not of zelk's own pattern stay.
TEST_F(ZelkRender, FramesOfAnEarlierLongerRunAreRemoved) {
    const std::string frames = folder / "frames";
    ok({"render", "--quiet", "--duration", "0.4", "--frames", frames});
    for (const char* name : {"frame-7.png", "notes.txt"}) std::ofstream(frames + "/" + name) << "mine";
    ok({"render", "--quiet", "--duration", "0.2", "--frames", frames});
    std::vector<std::string> names = folder.entries("frames");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png",
                                               "frame-00003.png", "frame-00004.png", "frame-7.png", "notes.txt"}));
}

TEST_F(ZelkRender, MeasuresWhatTheScopeShows) {
    struct measure_case {
        std::vector<std::string> args;
        const char* mode;
        double shown, rms, dc, peak_to_peak, trigger_rate;
        double frequency; // 0: none expected
    };
    const double amp = 0.8;
    const measure_case cases[] = {
        {{"--signal", "sine:freq=440,amp=0.8", "--duration", "2"},
         "history",
         44100,
         amp / std::sqrt(2.0),
         0,
         2 * amp,
         0,
         440},
        {{"--signal", "square:freq=20,amp=0.5,offset=0.25", "--sample-rate", "8000",
          "norv.scope~ @mode trigger @samples 1600"},
         // four periods per capture; re-armed 200 samples after each, so a trigger every 2000
         "trigger",
         1600,
         std::sqrt(0.25 * 0.25 + 0.25),
         0.25,
         1.0,
         4,
         20},
        {{"--signal", "dc:offset=0.3", "--set", "0.5 samples 100"}, "history", 100, 0.3, 0.3, 0, 0, 0},
        // Near the top of the band, where a period is a couple of samples.
        {{"--signal", "sine:freq=18000,amp=0.8"}, "history", 44100, amp / std::sqrt(2.0), 0, 2 * amp, 0, 18000},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "--measure", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result result = ok(args);
        json_value report = parse_json(result.out);
        const json_value& m = report["measure"];
        EXPECT_EQ(m["mode"].text, c.mode) << result.out;
        EXPECT_EQ(m["shown_samples"].number, c.shown) << result.out;
        EXPECT_NEAR(m["rms"].number, c.rms, 1e-3) << result.out;
        EXPECT_NEAR(m["dc"].number, c.dc, 1e-3) << result.out;
        EXPECT_NEAR(m["peak_to_peak"].number, c.peak_to_peak, 1e-3) << result.out;
        EXPECT_NEAR(m["trigger_rate_hz"].number, c.trigger_rate, 0.05) << result.out;
        if (c.frequency > 0) {
            EXPECT_NEAR(m["frequency_hz"].number, c.frequency, c.frequency * 0.002) << result.out;
        } else {
            EXPECT_EQ(m["frequency_hz"].type, json_value::kind::null) << result.out;
        }
    }
}

// The bench trigger's capture is replayed through its own strategy: the capture of a normal-mode
// trigger, in its mode's name.
TEST_F(ZelkRender, MeasuresTheBenchScopesCapture) {
    run_result result = ok({"render", "--measure", "--json", "--signal", "square:freq=20,amp=0.5,offset=0.25",
                            "--sample-rate", "8000", "norv.benchscope~ @trigger_mode normal @samples 1600"});
    const json_value report = parse_json(result.out);
    const json_value& m = report["measure"];
    EXPECT_EQ(m["mode"].text, "normal") << result.out;
    EXPECT_EQ(m["shown_samples"].number, 1600) << result.out;
    EXPECT_NEAR(m["peak_to_peak"].number, 1.0, 1e-3) << result.out;
    EXPECT_NEAR(m["dc"].number, 0.25, 1e-3) << result.out;
    EXPECT_NEAR(m["frequency_hz"].number, 20, 0.05) << result.out;
    EXPECT_FALSE(m.has("channels")) << "one channel";
}

// --measure reports every channel of norv.multiscope~, each cut where the box cut it: the last
// measurements the box itself sent, one message per channel, are the replay's. The channels come
// from the file, one per inlet, and an --inlet signal; the signals change from capture to capture
// (a chirp, noise), so a capture cut elsewhere measures otherwise.
TEST_F(ZelkRender, MeasuresEveryChannelOfTheMultiscopeAsItsOutletDoes) {
    const std::string wav = folder / "three.wav";
    ASSERT_TRUE(write_wav(wav, 8000, 3, 8000, [](long frame, int channel) {
        const double t = frame / 8000.0;
        if (channel == 0) return 0.6 * std::sin(2 * M_PI * (5 + 100 * t) * t);
        if (channel == 1) return 0.4 * std::sin(2 * M_PI * 30 * t) + 0.1 * std::sin(frame * 12.9898);
        return 0.2 + 0.5 * t;
    }));
    struct multi_case {
        std::vector<std::string> args;
        size_t channels;
    };
    const multi_case cases[] = {
        {{"-i", wav, "norv.multiscope~ 3 @samples 700 @trigger_source 2"}, 3},
        {{"-i", wav, "--inlet", "2=square:freq=41,amp=0.3", "norv.multiscope~ 3 @samples 500 @trigger_source 2"}, 3},
        {{"-i", wav, "--trigger", "square:freq=13", "norv.multiscope~ 2 @samples 900 @trigger_source 0 @coupling ac"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"render", "--measure", "--json", "--outlets"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result result = ok(args);
        const json_value report = parse_json(result.out);
        const json_value& channels = report["measure"]["channels"];
        ASSERT_EQ(channels.items.size(), c.channels) << result.out;
        // The last "channel K min max pp rms dc freq" of the measurement outlet, per channel.
        std::vector<std::vector<double>> sent(c.channels);
        for (const json_value& event : report["outlets"].items) {
            if (event["outlet"].number != 3) continue;
            std::istringstream words(event["message"].text);
            std::string word;
            size_t k = 0;
            words >> word >> k;
            if (word != "channel" || k < 1 || k > c.channels) continue;
            std::vector<double> values(5);
            for (double& v : values) words >> v;
            sent[k - 1] = values;
        }
        for (size_t k = 0; k < c.channels; ++k) {
            SCOPED_TRACE("channel " + std::to_string(k + 1));
            ASSERT_EQ(sent[k].size(), 5u) << result.out;
            const json_value& m = channels[k];
            EXPECT_EQ(m["channel"].number, static_cast<double>(k + 1));
            int i = 0;
            for (const char* key : {"minimum", "maximum", "peak_to_peak", "rms", "dc"})
                EXPECT_NEAR(m[key].number, sent[k][static_cast<size_t>(i++)], 1e-5) << key;
        }
        EXPECT_EQ(report["measure"]["minimum"].number, channels[0]["minimum"].number) << "the first channel's";
    }
}

TEST_F(ZelkRender, MeasureTextCountsTheBangsInWords) {
    struct count_case {
        std::vector<std::string> args;
        const char* line;
    };
    const count_case cases[] = {
        {{"--signal", "dc:offset=-0.3", "-d", "0.5"}, "trigger rate  0.00 /s (0 bangs in 0.500 s)\n"},
        {{"--signal", "dc:offset=0.3", "-d", "0.5"}, "trigger rate  2.00 /s (1 bang in 0.500 s)\n"},
        {{"--signal", "square:freq=10", "-d", "2"}, "trigger rate  1.00 /s (2 bangs in 2.000 s)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "--measure"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("norv.scope~ @mode trigger");
        run_result result = ok(args);
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    }
}

TEST_F(ZelkRender, TriggerInletFedFromASecondChannel) {
    // Channel 1 is a steady sine; channel 2 holds one pulse every 2000 frames, so only the
    // trigger inlet decides when the scope fires.
    std::string wav = folder / "two.wav";
    ASSERT_TRUE(write_wav(wav, 8000, 2, 16000, [](long frame, int channel) {
        return channel == 0 ? 0.5 * std::sin(2 * M_PI * 50 * frame / 8000.0) : (frame % 2000 == 100 ? 0.9 : 0.0);
    }));
    struct inlet_case {
        std::vector<std::string> args;
        size_t bangs;
    };
    const inlet_case cases[] = {
        {{"--input", wav, "--trigger-channel", "2"}, 8},
        {{"--input", wav, "--trigger-input", wav, "--trigger-channel", "2"}, 8},
        {{"--input", wav}, 100}, // unconnected: the 50 Hz sine triggers itself once a cycle
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"render", "--json", "--bangs",
                                      "norv.scope~ @mode trigger @samples 100 "
                                      "@trigger_threshold 0.45"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        json_value report = parse_json(ok(args).out);
        EXPECT_EQ(report["bang_count"].number, c.bangs) << ::testing::PrintToString(c.args);
    }
}

// 68545 frames, silent but for the last one: a whole number of blocks would drop it. The same
// audio as a file, as a FLAC streamed through a pipe (its header knows no length), as a FLAC
// whose header claims 2^36 - 1 frames, and on standard input from a pipe: every frame reaches
// the scope once, the report counts exactly those, and the claim costs nothing.
TEST_F(ZelkRender, ReadsEveryFrameOfTheInputWhateverItsHeaderClaims) {
    const long frames = 68545;
    const std::string wav = folder / "odd.wav";
    ASSERT_TRUE(write_wav(wav, 44100, 1, frames, [&](long frame, int) { return frame == frames - 1 ? 0.75 : 0.0; }));
    ASSERT_EQ(std::system(("flac -s -c - < " + wav + " 2>/dev/null | cat > " + folder / "stream.flac").c_str()), 0);
    ASSERT_EQ(std::system(("flac -s -o " + folder / "claim.flac " + wav).c_str()), 0);
    {
        // STREAMINFO's 36-bit total sample count ends at byte 25 of the file.
        std::fstream claim(folder / "claim.flac", std::ios::in | std::ios::out | std::ios::binary);
        char packed[8];
        claim.seekg(18);
        claim.read(packed, 8);
        packed[3] = static_cast<char>(packed[3] | 0x0f);
        for (int i = 4; i < 8; ++i) packed[i] = static_cast<char>(0xff);
        claim.seekp(18);
        claim.write(packed, 8);
        ASSERT_TRUE(claim.good());
    }
    struct input_case {
        const char* what;
        std::string input;
        std::vector<std::string> piped_from;
    };
    const input_case cases[] = {
        {"a WAV file", wav, {}},
        {"a FLAC streamed through a pipe", folder / "stream.flac", {}},
        {"a FLAC claiming 2^36 - 1 frames", folder / "claim.flac", {}},
        {"a WAV file on standard input", "-", {"cat", wav}},
        {"a WAV stream on standard input", "-", {"sox", wav, "-t", "wav", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_setup setup;
        setup.input_from = c.piped_from;
        run_result result =
            run_zelk({"render", "--measure", "--json", "-i", c.input, "norv.scope~ @samples 100"}, setup);
        ASSERT_EQ(result.status, 0) << result.err;
        json_value report = parse_json(result.out);
        EXPECT_EQ(report["frames_fed"].number, frames) << result.out;
        EXPECT_NEAR(report["duration_s"].number, frames / 44100.0, 1e-9) << result.out;
        EXPECT_NEAR(report["measure"]["maximum"].number, 0.75, 1e-3) << result.out;
    }
    // A FLAC needs a seekable file; through a pipe, the error says what does stream.
    run_setup piped_flac;
    piped_flac.input_from = {"cat", folder / "stream.flac"};
    run_result refused = run_zelk({"render", "--measure", "-i", "-"}, piped_flac);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("zelk: cannot read 'standard input': "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("(from a pipe, send WAV: sox ... -t wav -)"), std::string::npos) << refused.err;

    // Standard input left at the terminal: the pipe was forgotten, and zelk says so at once
    // instead of waiting for audio nobody types.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    run_setup at_terminal;
    at_terminal.input_path = ::ptsname(terminal);
    run_result waiting = run_zelk({"render", "--measure", "-i", "-"}, at_terminal);
    ::close(terminal);
    EXPECT_EQ(waiting.status, 2);
    EXPECT_NE(waiting.err.find("zelk: cannot read 'standard input': it is a terminal; pipe the audio in"),
              std::string::npos)
        << waiting.err;
}

// A render that is not a whole number of 64-frame blocks ends with a short block: what the
// scope shows ends with the input's last frame, never with silence that was not in it.
TEST_F(ZelkRender, TheLastShortBlockEndsWithTheInputsLastFrame) {
    const std::string level = folder / "level.wav";             // 344 blocks and 34 frames, all 0.5
    const std::string alternating = folder / "alternating.wav"; // -0.5, 0.5, ..., ending on 0.5
    ASSERT_TRUE(write_wav(level, 44100, 1, 22050, [](long, int) { return 0.5; }));
    ASSERT_TRUE(write_wav(alternating, 44100, 1, 22051, [](long frame, int) { return frame % 2 ? 0.5 : -0.5; }));
    struct end_case {
        const char* what;
        std::vector<std::string> args;
        double frames, shown, minimum, maximum;
        double row; // where a level shows in the 68 pixel high picture; 0: not a level
    };
    const end_case cases[] = {
        {"a file of 22050 frames", {"-i", level, "norv.scope~ @samples 100"}, 22050, 100, 0.5, 0.5, 51},
        {"@samples 2.5 on an alternating file",
         {"-i", alternating, "norv.scope~ @samples 2.5"},
         22051,
         2,
         -0.5,
         0.5,
         0},
        // 8800 frames of a square of period 400: 137 blocks and a half, ending on the low half;
        // the frames after the render start the next high half.
        {"a --duration that ends mid-block",
         {"--signal", "square:freq=20,amp=0.5", "--sample-rate", "8000", "-d", "1.1", "norv.scope~ @samples 100"},
         8800,
         100,
         -0.5,
         -0.5,
         17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = folder / "end.png";
        std::vector<std::string> args{"render", "--measure", "--json", "-q", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        json_value report = parse_json(ok(args).out);
        EXPECT_EQ(report["frames_fed"].number, c.frames) << report["frames_fed"].number;
        const json_value& m = report["measure"];
        EXPECT_EQ(m["shown_samples"].number, c.shown);
        EXPECT_NEAR(m["minimum"].number, c.minimum, 1e-3);
        EXPECT_NEAR(m["maximum"].number, c.maximum, 1e-3);
        if (c.row > 0) {
            // The level holds up to the right end of the trace.
            png_picture picture = read_png(out);
            const uint32_t background = picture.at(picture.width / 2, c.row < 34 ? 60 : 6);
            for (int x : {30, picture.width - 10}) EXPECT_NEAR(trace_centre(picture, x, background), c.row, 1.0) << x;
        }
    }

    // Bangs keep their times and samples; only one that the padding made is gone. A square of
    // period 400 at 8000 Hz for 1.1 s is 8800 frames, 137 blocks and a half: its next rising edge
    // is the first frame after the render.
    const std::vector<std::string> bangs{
        "render",         "--json",        "--bangs", "--signal",
        "square:freq=20", "--sample-rate", "8000",    "norv.scope~ @mode trigger @samples 100 @trigger_threshold -0.5"};
    std::vector<std::string> short_run = bangs, long_run = bangs;
    short_run.insert(short_run.end(), {"-d", "1.1"});
    long_run.insert(long_run.end(), {"-d", "2"});
    json_value ends_mid_block = parse_json(ok(short_run).out);
    json_value goes_on = parse_json(ok(long_run).out);
    EXPECT_EQ(ends_mid_block["frames_fed"].number, 8800);
    ASSERT_EQ(ends_mid_block["bang_count"].number, 22) << ends_mid_block["bang_count"].number;
    for (size_t k = 0; k < 22; ++k) {
        EXPECT_EQ(ends_mid_block["bangs"][k]["sample"].number, goes_on["bangs"][k]["sample"].number) << k;
        EXPECT_EQ(ends_mid_block["bangs"][k]["time_s"].number, goes_on["bangs"][k]["time_s"].number) << k;
    }
}

TEST_F(ZelkRender, HelpAndVersion) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"render", "--help"}, {"inspect", "--help"}, {"help", "render"}}) {
        run_result result = ok(args);
        EXPECT_NE(result.out.find("usage: zelk"), std::string::npos) << ::testing::PrintToString(args);
    }
    EXPECT_NE(ok({"render", "--help"}).out.find("--trigger-channel"), std::string::npos);
    EXPECT_EQ(ok({"--version"}).out.rfind("zelk ", 0), 0u);
}

} // namespace
} // namespace zelk::cli::testing
