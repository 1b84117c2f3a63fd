// inlet_feed.h -- the samples one signal inlet receives during a render.
//
// Either a built-in signal, computed per frame, or one channel of an audio file held in
// memory (silence after its end). Both can be asked for any frame afterwards, which the
// measurements use to replay what was fed. Sources made by signal_source() are called on the
// audio thread; they copy or compute samples and never allocate. Immutable after creation, so
// any thread may read it.
#ifndef ZELK_CLI_INLET_FEED_H
#define ZELK_CLI_INLET_FEED_H

#include "zelk/cli/test_signal.h"
#include "zelk/runtime/zelk.h"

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
    inlet_feed(signal_generator generator, std::shared_ptr<const std::vector<double>> samples,
               std::string description);

    signal_generator generator_;
    std::shared_ptr<const std::vector<double>> samples_; // null: use generator_
    std::string description_;
};

} // namespace zelk::cli

#endif // ZELK_CLI_INLET_FEED_H
