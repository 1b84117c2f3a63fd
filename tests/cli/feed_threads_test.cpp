// Sources of one built-in signal feed share its sine memo: whichever threads call them, and
// however their calls overlap, every source gives exactly the samples of the signal.
#include "zelk/cli/run/inlet_feed.h"
#include "zelk/cli/text/test_signal.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace zelk::cli {
namespace {

TEST(FeedThreads, SourcesOfOneFeedGiveTheSignalWhileTheyOverlap) {
    const inlet_feed feed = inlet_feed::from_signal(parse_test_signal("sine:freq=4,amp=0.8"), 48000);
    constexpr int block = 64;
    constexpr int64_t frames = 48000; // four periods of the memo
    auto play = [&feed](int64_t start, int* wrong) {
        const zelk::signal_source source = feed.signal_source();
        double out[block];
        for (int64_t first = start; first < start + frames; first += block) {
            source(out, block, first);
            for (int i = 0; i < block; ++i) {
                const double want = feed.at(first + i);
                if (std::memcmp(&out[i], &want, sizeof want) != 0) ++*wrong;
            }
        }
    };
    // Two threads on the same frames, one a period behind: the memo is taken, given back and
    // refilled by both in turn.
    int wrong[3] = {0, 0, 0};
    std::thread a(play, 0, &wrong[0]);
    std::thread b(play, 0, &wrong[1]);
    std::thread c(play, 12000, &wrong[2]);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(wrong[2], 0);
}

} // namespace
} // namespace zelk::cli
