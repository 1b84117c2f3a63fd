// Which deflate the canvas picks as the bytes it sends Tk change from second to second.
#include "hosts/pd/send_rate.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using norv_pd::send_rate;

struct second {
    double bytes;    // sent in this second, in frames of 10 kB every 40 ms
    bool runs_after; // what the first frame of the next second goes as
};

struct rate_case {
    const char* name;
    std::vector<second> seconds;
};

class SendRate : public testing::TestWithParam<rate_case> {};

TEST_P(SendRate, FollowsTheLastSecondWithRoomBetweenTheTwoRates) {
    send_rate rate;
    double now = 0;
    ASSERT_TRUE(rate.prefer_runs(now)); // nothing sent yet: runs
    for (const second& s : GetParam().seconds) {
        const double frames = s.bytes / 10e3;
        for (int i = 0; i < static_cast<int>(frames); ++i) {
            rate.prefer_runs(now);
            rate.sent(10'000);
            now += 1000.0 / frames;
        }
        now = std::round(now / 1000.0) * 1000.0;
        EXPECT_EQ(rate.prefer_runs(now), s.runs_after) << "after " << s.bytes << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, SendRate,
    testing::Values(rate_case{"FewBytesStayRuns", {{1e6, true}, {3e6, true}, {7.5e6, true}}},
                    rate_case{"ManyBytesTakeZlibUntilFarFewer",
                              {{9e6, false}, {6e6, false}, {5e6, false}, {3e6, true}, {6e6, true}}},
                    rate_case{"EachRateCountsOnce", {{9e6, false}, {9e6, false}, {1e6, true}, {9e6, false}}}),
    [](const testing::TestParamInfo<rate_case>& info) { return std::string(info.param.name); });

TEST(SendRate, ASilentSpellCountsAsNothingSent) {
    send_rate rate;
    rate.prefer_runs(0);
    for (int i = 0; i < 100; ++i) rate.sent(100'000); // 10 MB in the first second
    EXPECT_FALSE(rate.prefer_runs(1000));
    rate.sent(10'000'000);               // and as much in the next
    EXPECT_TRUE(rate.prefer_runs(5000)); // but nothing since, for three seconds
}

} // namespace
