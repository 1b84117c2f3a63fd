// Audio hookup: which ports have signals, the sample rate at set-up, and the per-block call.
#include "tests/framework_io/probe_fixture.h"

#include <vector>

using namespace quaddle::mirt;

namespace {

zelk::signal_source silence() {
    return [](double* out, int frames, int64_t) {
        for (int i = 0; i < frames; ++i)
            out[i] = 0.0;
    };
}

} // namespace

class audio : public probe_test {
protected:
    void SetUp() override {
        probe_test::SetUp();
        zelk::set_sample_rate(48000.0);
        zelk::set_vector_size(64);
    }
};

TEST_F(audio, signal_connected_follows_the_connections_at_each_set_up) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);
    EXPECT_FALSE(p.left.signal_connected);
    EXPECT_FALSE(p.right.signal_connected);

    zelk::connect_signal(o, 0, silence());
    zelk::dsp_start();
    EXPECT_TRUE(p.left.signal_connected);
    EXPECT_FALSE(p.right.signal_connected) << "nothing is connected to the second inlet";
    EXPECT_FALSE(p.first.signal_connected);
    EXPECT_FALSE(p.second.signal_connected);

    zelk::dsp_stop();
    zelk::connect_signal(o, 1, silence());
    EXPECT_FALSE(p.right.signal_connected) << "untouched while audio is off";
    zelk::dsp_start();
    EXPECT_TRUE(p.left.signal_connected);
    EXPECT_TRUE(p.right.signal_connected);
}

TEST_F(audio, set_up_refreshes_the_sample_rate) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    zelk::set_sample_rate(96000.0);
    zelk::dsp_start();
    EXPECT_DOUBLE_EQ(p.sample_rate(), 96000.0);
}

TEST_F(audio, each_block_reaches_perform_with_both_inlets) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    zelk::connect_signal(o, 0, silence());
    zelk::dsp_start();
    zelk::advance(64.0 * 4 / 48.0); // four blocks of 64 frames at 48 kHz

    EXPECT_EQ(p.seen.blocks.load(), 4);
    EXPECT_EQ(p.seen.frames.load(), 64);
    EXPECT_EQ(p.seen.in_channels.load(), 2) << "one channel per declared inlet, connected or not";
    EXPECT_EQ(p.seen.out_channels.load(), 0);
}

TEST_F(audio, a_block_of_no_frames_calls_perform_with_empty_blocks) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    perform_trampoline<probe::mirt_probe>(o, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr);

    EXPECT_EQ(p.seen.blocks.load(), 1);
    EXPECT_EQ(p.seen.frames.load(), 0);
    EXPECT_EQ(p.seen.in_channels.load(), 0);
    EXPECT_EQ(p.seen.out_channels.load(), 0);
}
