/*
 * Supplies one inlet's samples, a single frame at a time through at() or in blocks through the
 * function signal_source() returns. A non-null samples_ selects the stored data; otherwise the
 * generator computes the values. The returned functions capture a copy of the generator or shared
 * pointers, not the feed, so they may outlive it.
 */
#include "zelk/cli/run/inlet_feed.h"

#include <algorithm>

namespace zelk::cli {

inlet_feed::inlet_feed(signal_generator generator, std::shared_ptr<const std::vector<double>> samples,
                       std::string description)
    : generator_(generator), samples_(std::move(samples)), description_(std::move(description)) {}

inlet_feed inlet_feed::from_signal(const test_signal& signal, double sample_rate) {
    inlet_feed feed(signal_generator(signal, sample_rate), nullptr, to_text(signal));
    // One memo however many boxes the feed drives: they are fed the same frames, and each would
    // otherwise hold a period of its own.
    feed.memo_ = std::make_shared<shared_memo>();
    feed.memo_->memo = feed.generator_.make_memo();
    return feed;
}

inlet_feed inlet_feed::from_samples(std::vector<double> samples, std::string description) {
    // The generator is a mere filler here, since a non-null samples_ bypasses it. An empty vector
    // still counts as stored data and plays silence.
    return inlet_feed(signal_generator(test_signal{}, 1.0),
                      std::make_shared<const std::vector<double>>(std::move(samples)), std::move(description));
}

double inlet_feed::at(int64_t frame) const {
    if (!samples_) return generator_.at(frame);
    // With 3 samples, frames 0 to 2 read the vector, while -1 and 3 give 0.0.
    return frame >= 0 && frame < static_cast<int64_t>(samples_->size()) ? (*samples_)[static_cast<size_t>(frame)] : 0.0;
}

zelk::signal_source inlet_feed::signal_source() const {
    if (!samples_) {
        return [generator = generator_, shared = memo_](double* out, int frames, int64_t first_frame) {
            // test_and_set returns the old value: true means another fill holds the memo, and
            // waiting would stall the audio thread.
            if (shared == nullptr || shared->taken.test_and_set(std::memory_order_acquire)) {
                generator.fill(out, frames, first_frame);
                return;
            }
            generator.fill(out, frames, first_frame, shared->memo);
            shared->taken.clear(std::memory_order_release);
        };
    }
    return [samples = samples_](double* out, int frames, int64_t first_frame) {
        const int64_t size = static_cast<int64_t>(samples->size());
        for (int i = 0; i < frames; ++i) {
            int64_t frame = first_frame + i;
            out[i] = frame >= 0 && frame < size ? (*samples)[static_cast<size_t>(frame)] : 0.0;
        }
    };
}

} // namespace zelk::cli
