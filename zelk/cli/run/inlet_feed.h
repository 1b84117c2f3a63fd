// inlet_feed.h -- the samples one signal inlet receives during a render.
//
// Either a built-in signal, computed per frame, or one channel of an audio file held in
// memory (silence after its end). Both can be asked for any frame afterwards, which the
// measurements use to replay what was fed. Sources made by signal_source() are called on the
// audio thread; they copy or compute samples and never allocate. Immutable after creation, so
// any thread may read it; the one thing its sources change is the sine memo they share, which
// only one fill at a time uses (a fill that finds it taken computes its samples without it).
#pragma once

#include "zelk/cli/text/test_signal.h"
#include "zelk/runtime/zelk.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zelk::cli {

class inlet_feed {
public:
    static inlet_feed from_signal(const test_signal& signal, double sample_rate);
    static inlet_feed from_samples(std::vector<double> samples, std::string description);

    double at(int64_t frame) const;
    zelk::signal_source signal_source() const;
    // "sine:freq=440,..." or "take.wav channel 2", for reports.
    const std::string& description() const { return description_; }

private:
    inlet_feed(signal_generator generator, std::shared_ptr<const std::vector<double>> samples, std::string description);

    // The memo and the flag that lends it out: set by the fill that holds it (acquire on taking,
    // release on giving back, so each holder sees what the one before it wrote).
    struct shared_memo {
        std::atomic_flag taken;
        sine_memo memo;
    };

    signal_generator generator_;
    std::shared_ptr<const std::vector<double>> samples_; // null: use generator_
    std::shared_ptr<shared_memo> memo_;                  // for every source of this feed
    std::string description_;
};

} // namespace zelk::cli
