// zelk render with the bench scope, run as a user runs it: messages sent at a time with --send,
// every outlet's messages with --outlets, and what each refuses.

#include "tests/cli/json_value.h"
#include "tests/cli/run_zelk.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace benchscope_test {
namespace {

using zelk::cli::testing::run_zelk;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(BenchRender, OutletsListsTheStatesAndBangsInTheOrderTheyLeft) {
    // Normal mode, rising edges every 200 ms from 0.1 s on: a state change and a bang per edge.
    const auto run = run_zelk({"render", "-s", "square:freq=5", "-d", "0.5", "--outlets",
                               "norv.benchscope~ @trigger_mode normal @samples 441"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 6u) << run.out;
    // The state leaves before the bang of the same trigger, and both at the same moment.
    EXPECT_EQ(lines[0].substr(0, 9), "outlet 2 ");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 10), " triggered");
    EXPECT_EQ(lines[1].substr(0, 9), "outlet 1 ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), " bang");
    EXPECT_EQ(lines[0].substr(9, lines[0].size() - 19), lines[1].substr(9, lines[1].size() - 14));
    EXPECT_EQ(lines[2].substr(lines[2].size() - 6), " armed");
    for (const std::string& line : lines) {
        double seconds = 0;
        long long sample = 0;
        char word[32] = {};
        int outlet = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "outlet %d %lf s sample %lld %31s", &outlet, &seconds, &sample, word), 4)
            << line;
    }
}

TEST(BenchRender, SendDeliversAMessageAtItsTime) {
    // The threshold is never reached: only the two bangs sent at 0.25 s and 0.75 s fire (each
    // capture of 0.1 s is complete long before the next force).
    const auto run = run_zelk({"render", "-d", "1", "--bangs", "--send", "0.75 bang", "--send", "0.25 bang",
                               "norv.benchscope~ @trigger_mode normal @trigger_threshold 5 @samples 4410"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    double first = 0, second = 0;
    long long sample = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "bang %lf s sample %lld", &first, &sample), 2);
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "bang %lf s sample %lld", &second, &sample), 2);
    EXPECT_NEAR(first, 0.25, 0.003);
    EXPECT_NEAR(second, 0.75, 0.003);
}

TEST(BenchRender, MessagesWithoutWordsAndAttributesWithValuesStillGo) {
    for (const char* send : {"0.1 bang", "0.1 arm", "0.1 samples 441", "0.1 trigger_threshold 0.5"}) {
        const auto run = run_zelk({"render", "-q", "-d", "0.2", "--bangs", "--send", send, "norv.benchscope~"});
        EXPECT_EQ(run.status, 0) << send << ": " << run.err;
    }
}

TEST(BenchRender, SendAndOutletsAppearInTheJsonReport) {
    const auto run = run_zelk({"render", "-d", "0.5", "--json", "--outlets", "--send", "0.2 arm",
                               "norv.benchscope~ @trigger_mode single @samples 441"});
    ASSERT_EQ(run.status, 0) << run.err;
    const zelk::cli::testing::json_value report = zelk::cli::testing::parse_json(run.out);
    const auto& outlets = report["outlets"];
    ASSERT_GE(outlets.items.size(), 5u) << run.out;
    // The sine fires once, holds, is armed at 0.2 s and fires once more.
    std::string states;
    for (const auto& event : outlets.items) {
        if (event["outlet"].number == 2) states += (states.empty() ? "" : " ") + event["message"].text;
    }
    EXPECT_EQ(states, "triggered stopped armed triggered stopped");
}

TEST(BenchRender, RefusesASendItCannotDeliver) {
    struct refusal_case {
        std::vector<std::string> args;
        const char* says;
    };
    const refusal_case cases[] = {
        {{"--send", "bang"}, "expected 'TIME MESSAGE [ARGUMENTS]'"},
        {{"--send", "-1 bang"}, "expected 'TIME MESSAGE [ARGUMENTS]'"},
        {{"--send", "2 bang"}, "comes after the end of the render"},
        {{"--send", "0.1 fire"}, "does not understand 'fire' (its messages: arm, bang"},
        {{"--send", "0.1 paint"}, "does not understand 'paint'"},
        // Words a message cannot take are refused, not dropped: "bang" is registered as taking
        // none, so zelk refuses it before the render; "arm" refuses them itself, which fails
        // the render with nothing written.
        {{"--send", "0.5 bang 1 2 3"}, "zelk: --send '0.5 bang 1 2 3': 'bang' takes no arguments, got '1 2 3'"},
        {{"--send", "0.5 arm foo"}, "arm takes no arguments, got 'foo'; not armed"},
        {{"--send", "0.5 arm foo"}, "zelk: the object posted an error at --send '0.5 arm foo'; nothing written"},
    };
    for (const refusal_case& c : cases) {
        std::vector<std::string> args{"render", "-d", "1", "--bangs"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("norv.benchscope~");
        const auto run = run_zelk(args);
        EXPECT_EQ(run.status, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace
} // namespace benchscope_test
