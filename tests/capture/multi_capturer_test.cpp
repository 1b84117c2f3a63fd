// The multichannel capture strategy where the model fuzz does not reach: a patch answering the
// bang with a new "samples" in the middle of a run of frames, whose frames are already in the
// rings when the trigger decides on them.
#include "source/projects/norv.multiscope_tilde/scope_multi_capturer.h"
#include "tests/capture/test_scope.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::size_t channels = 3;

// Checks every capture as it is shown. Channel c holds 1000 c + the frame's number, so a capture
// says which frames it holds: zeros only before the samples a resize kept, then every frame in
// order, each channel at the same frame.
class CheckingListener : public ScopeMultiListener {
public:
    const ScopeMultiCapturer* multi = nullptr;
    int shown = 0;
    void trigger_state_changed(bench_trigger_state) override {}
    void capture_shown() override {
        ++shown;
        const std::vector<double>& first = multi->shown_channel(0);
        std::size_t start = 0;
        while (start < first.size() && first[start] == 0.0) ++start;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<double>& samples = multi->shown_channel(c);
            ASSERT_EQ(samples.size(), first.size());
            for (std::size_t j = start; j < samples.size(); ++j) {
                ASSERT_EQ(samples[j] - first[j], 1000.0 * static_cast<double>(c)) << "channel " << c << " at " << j;
                if (j > start) {
                    ASSERT_EQ(first[j] - first[j - 1], 1.0) << "capture " << shown << " at " << j;
                }
            }
        }
    }
};

TEST(MultiCapturerReentry, AResizeAnsweringTheBangKeepsEveryChannelCoherentAndInOrder) {
    for (std::uint64_t next : {2u, 7u, 300u, 1500u}) {
        SCOPED_TRACE(next);
        TestScope owner;
        CheckingListener listener;
        ScopeMultiCapturer multi{&owner, &listener, channels};
        listener.multi = &multi;
        // Every third bang is answered, with one length and the other in turn: the rings are
        // replaced in the middle of runs, and the captures between complete.
        std::uint64_t bangs = 0, answered = 0;
        owner.on_bang = [&] {
            if (bangs++ % 3 == 0) multi.resize(answered++ % 2 == 0 ? next : 5);
        };
        multi.resize(5);
        multi.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 1000});
        multi_trigger_source external;
        external.signal = channels; // the trigger inlet: a rising edge every 6 frames
        multi.set_source(external);

        std::vector<std::vector<double>> run(channels + 1, std::vector<double>(512));
        const double* signals[channels + 1];
        for (std::size_t k = 0; k <= channels; ++k) signals[k] = run[k].data();
        std::uint64_t frame = 0;
        for (int r = 0; r < 40; ++r) {
            for (std::size_t i = 0; i < 512; ++i, ++frame) {
                for (std::size_t c = 0; c < channels; ++c)
                    run[c][i] = 1000.0 * static_cast<double>(c) + static_cast<double>(frame + 1);
                run[channels][i] = frame % 6 < 3 ? -1.0 : 1.0;
            }
            multi.process_frames(signals, 512);
        }
        EXPECT_GT(answered, 4u);
        EXPECT_GT(listener.shown, 4);
    }
}

} // namespace
