// zelk bench: many boxes in one host, in virtual and in real time. Its figures depend on the
// machine and are only reported; what is checked is that each is there, and what follows from
// the run itself (the audio fed, each box painting at its own interval).
#include "tests/cli/json_value.h"
#include "tests/cli/run_zelk.h"

#include <cmath>
#include <gtest/gtest.h>

namespace zelk::cli::testing {
namespace {

json_value bench_json(const std::vector<std::string>& args) {
    std::vector<std::string> full{"bench", "--json"};
    full.insert(full.end(), args.begin(), args.end());
    run_result result = run_zelk(full);
    EXPECT_EQ(result.status, 0) << result.err;
    return parse_json(result.out);
}

void expect_figures_reported(const json_value& report) {
    for (const char* key : {"cpu_ms", "cpu_ms_per_instance_per_audio_s", "realtime_factor", "wall_s",
                            "resident_bytes_per_instance", "resident_bytes_after", "backlog_growth_bytes"}) {
        ASSERT_EQ(report[key].type, json_value::kind::number) << key;
        EXPECT_TRUE(std::isfinite(report[key].number)) << key;
    }
    EXPECT_GT(report["resident_bytes_after"].number, 0);
}

TEST(ZelkBench, VirtualTimeRunsEveryBoxOnTheSameAudioAtItsOwnInterval) {
    json_value report = bench_json({"--instances", "3", "--duration", "0.5", "norv.scope~ @interval 100"});
    EXPECT_EQ(report["instances"].number, 3);
    EXPECT_EQ(report["clock"].text, "virtual_time");
    // The audio fed is the duration to the frame: 22050 frames are 344 blocks and 34 frames.
    EXPECT_DOUBLE_EQ(report["audio_s"].number * 44100.0, 22050.0);
    // Every 100 ms in 0.5 s: about five paints, the same for each view.
    EXPECT_EQ(report["paints_per_view"]["min"].number, report["paints_per_view"]["max"].number);
    EXPECT_GE(report["paints_per_view"]["min"].number, 4);
    EXPECT_LE(report["paints_per_view"]["min"].number, 6);
    EXPECT_EQ(report["late_paints"].type, json_value::kind::null); // only real time has turns to miss
    expect_figures_reported(report);
}

TEST(ZelkBench, RealTimeAlsoReportsLatePaintsAndDroppedBlocks) {
    json_value report = bench_json({"--instances", "2", "--duration", "0.3", "--realtime"});
    EXPECT_EQ(report["clock"].text, "real_time");
    EXPECT_EQ(report["late_paints"].type, json_value::kind::number);
    EXPECT_EQ(report["dropped_blocks"].type, json_value::kind::number);
    EXPECT_GT(report["audio_s"].number, 0);
    expect_figures_reported(report);
}

TEST(ZelkBench, LatePaintsCountOnlyWhatADisplayWouldPaint) {
    // The host repaints at most 120 times a second, however short the interval: of 0.3 s,
    // no more than 36 paints per view can be missed.
    for (const char* interval : {"1", "1e-20"}) {
        SCOPED_TRACE(interval);
        json_value report =
            bench_json({"--instances", "2", "--duration", "0.3", "--realtime", std::string("@interval ") + interval});
        ASSERT_EQ(report["late_paints"].type, json_value::kind::number);
        EXPECT_LE(report["late_paints"].number, 2 * 36);
    }
}

TEST(ZelkBench, TextReportNamesEachFigure) {
    run_result result = run_zelk({"bench", "-k", "2", "-d", "0.2", "--signal", "noise:amp=0.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* line : {"2 x 'norv.scope~', noise:", "CPU per instance:", "ms per audio second",
                             "real-time factor:", "resident per instance:", "paints per view:"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " missing from:\n" << result.out;
    }
}

TEST(ZelkBench, RefusesWhatItCannotRun) {
    struct refusal {
        std::vector<std::string> args;
        const char* message;
    };
    const refusal cases[] = {
        {{"bench", "--instances", "0"}, "bad value '0' for --instances"},
        {{"bench", "--instances", "5000"}, "bad value '5000' for --instances"},
        {{"bench", "-k", "two"}, "bad value 'two' for --instances"},
        {{"bench", "--duration", "0"}, "bad value '0' for --duration"},
        {{"bench", "--signal", "hum"}, "hum"},
        {{"bench", "norv.nothing~"}, "zelk: unknown class 'norv.nothing~'"},
        {{"bench", "norv.scope~ @smaples 10"}, "smaples"},
    };
    for (const auto& c : cases) {
        run_result result = run_zelk(c.args);
        EXPECT_EQ(result.status, 2) << c.args.back();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args.back() << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << c.args.back();
    }
}

} // namespace
} // namespace zelk::cli::testing
