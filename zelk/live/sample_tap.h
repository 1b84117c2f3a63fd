// sample_tap.h -- the latest samples the box's first inlet received, for the window's
// measurements strip: the audio thread writes them into a ring it never resizes, the main thread
// copies the newest out. A copy taken while a block is written may mix two blocks' samples at
// its oldest end; the strip is refreshed a few times a second, so that never lasts.
#pragma once

#include "zelk/runtime/zelk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelk::live {

class sample_tap {
public:
    // The measurements read at most this many of the newest samples.
    static constexpr size_t capacity = size_t{1} << 18;

    sample_tap();
    // A source that plays `source` and keeps what it played. The tap must outlive it.
    zelk::signal_source wrap(zelk::signal_source source);
    // The newest min(count, capacity, samples written) samples, oldest first. Main thread.
    std::vector<double> newest(size_t count) const;

private:
    void keep(const double* samples, int frames); // Audio thread: no locks, no allocation

    std::unique_ptr<std::atomic<float>[]> ring_;
    std::atomic<uint64_t> written_{0};
};

} // namespace zelk::live
