// Audio hookup: which ports have signals, the sample rate at set-up, and the per-block call.
#include "tests/framework_io/plain.h"
#include "zelk/runtime/zelk.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quaddle::mirt;

extern "C" void ext_main(void* r);

namespace {

zelk::signal_source silence() {
    return [](double* out, int frames, int64_t) {
        for (int i = 0; i < frames; ++i) out[i] = 0.0;
    };
}

} // namespace

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        plain::refuse_prototype = false;
        ext_main(nullptr);
        ASSERT_NE(class_handle.load(), nullptr);
        zelk::set_sample_rate(48000.0);
        zelk::set_vector_size(64);
        object = zelk::create_object("mirt.plain");
        ASSERT_NE(object, nullptr);
    }

    void TearDown() override {
        if (zelk::dsp_running()) zelk::dsp_stop();
        zelk::free_object(object);
    }

    void* object = nullptr;
};

TEST_F(Audio, SignalConnectedFollowsTheConnectionsAtEachSetUp) {
    auto& p = plain_of(object);
    EXPECT_FALSE(p.left.signal_connected);
    EXPECT_FALSE(p.right.signal_connected);

    zelk::connect_signal(object, 0, silence());
    zelk::dsp_start();
    EXPECT_TRUE(p.left.signal_connected);
    EXPECT_FALSE(p.right.signal_connected) << "nothing is connected to the second inlet";
    EXPECT_FALSE(p.out.signal_connected);
    zelk::advance(2.0);
    EXPECT_FALSE(p.seen.right_connected.load()) << "as the audio thread sees it";

    zelk::dsp_stop();
    zelk::connect_signal(object, 1, silence());
    EXPECT_FALSE(p.right.signal_connected) << "untouched while audio is off";
    zelk::dsp_start();
    EXPECT_TRUE(p.left.signal_connected);
    EXPECT_TRUE(p.right.signal_connected);
    zelk::advance(2.0);
    EXPECT_TRUE(p.seen.right_connected.load());
}

// A host that follows its header passes exactly one entry per signal inlet and one per signal
// outlet; the plain class has two signal inlets and one message outlet, so its table has two
// entries. Reading a third would read past the host's block: the exact block catches that under
// AddressSanitizer, the guard value behind a table catches it in any build.
TEST_F(Audio, SetUpReadsNoEntryPastTheSignalPorts) {
    using dsp64_method = void (*)(void*, void*, int16_t*, double, int64_t, int64_t);
    const auto dsp64 = reinterpret_cast<dsp64_method>(host_object_get_method(object, host_symbol_intern("dsp64")));
    ASSERT_NE(dsp64, nullptr);
    auto& p = plain_of(object);

    std::vector<int16_t> exact{0, 1};
    dsp64(object, nullptr, exact.data(), 48000.0, 64, 0);
    EXPECT_FALSE(p.left.signal_connected);
    EXPECT_TRUE(p.right.signal_connected);
    EXPECT_FALSE(p.out.signal_connected);

    int16_t guarded[] = {1, 0, /* not part of the table */ 1};
    dsp64(object, nullptr, guarded, 48000.0, 64, 0);
    EXPECT_TRUE(p.left.signal_connected);
    EXPECT_FALSE(p.right.signal_connected);
    EXPECT_FALSE(p.out.signal_connected) << "a message outlet has no entry; the value behind the table was read";
}

TEST_F(Audio, SetUpRefreshesTheSampleRate) {
    auto& p = plain_of(object);
    zelk::set_sample_rate(96000.0);
    zelk::dsp_start();
    EXPECT_DOUBLE_EQ(p.sample_rate(), 96000.0);
}

TEST_F(Audio, EachBlockReachesPerformWithBothInlets) {
    auto& p = plain_of(object);
    zelk::connect_signal(object, 0, silence());
    zelk::dsp_start();
    zelk::advance(64.0 * 4 / 48.0); // four blocks of 64 frames at 48 kHz

    EXPECT_EQ(p.seen.blocks.load(), 4);
    EXPECT_EQ(p.seen.frames.load(), 64);
    EXPECT_EQ(p.seen.in_channels.load(), 2) << "one channel per declared inlet, connected or not";
    EXPECT_EQ(p.seen.out_channels.load(), 0);
}

TEST_F(Audio, ABlockOfNoFramesCallsPerformWithEmptyBlocks) {
    auto& p = plain_of(object);
    perform_trampoline<plain::mirt_plain>(object, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr);

    EXPECT_EQ(p.seen.blocks.load(), 1);
    EXPECT_EQ(p.seen.frames.load(), 0);
    EXPECT_EQ(p.seen.in_channels.load(), 0);
    EXPECT_EQ(p.seen.out_channels.load(), 0);
}

TEST_F(Audio, FreedObjectLeavesTheAudioChain) {
    auto& p = plain_of(object);
    zelk::connect_signal(object, 0, silence());
    zelk::dsp_start();
    zelk::advance(2.0);
    EXPECT_GT(p.seen.blocks.load(), 0);

    zelk::free_object(object);
    object = nullptr;
    zelk::advance(10.0); // would run the freed object's perform if it were still in the chain
}

TEST_F(Audio, BlocksReachPerformOnTheAudioThreadInRealTime) {
    auto& p = plain_of(object);
    zelk::connect_signal(object, 0, silence());
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    zelk::dsp_start();
    for (int i = 0; i < 200 && p.seen.blocks.load() < 3; ++i) zelk::run_for(5.0);
    zelk::dsp_stop();
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);

    EXPECT_GE(p.seen.blocks.load(), 3);
    EXPECT_EQ(p.seen.frames.load(), 64);
    EXPECT_FALSE(p.seen.right_connected.load());
}
