/*
 * Wraps a signal source so that each block it fills is also copied, as floats, into a ring. A
 * running total of samples written tells newest() where the latest ones end.
 */
#include "zelk/live/sample_tap.h"

#include <algorithm>

namespace zelk::live {

sample_tap::sample_tap() : ring_(new std::atomic<float>[capacity]) {
    for (size_t i = 0; i < capacity; ++i) ring_[i].store(0, std::memory_order_relaxed);
}

zelk::signal_source sample_tap::wrap(zelk::signal_source source) {
    return [this, source = std::move(source)](double* out, int frames, int64_t first_frame) {
        source(out, frames, first_frame);
        keep(out, frames);
    };
}

void sample_tap::keep(const double* samples, int frames) {
    // Relaxed is enough here, since keep() is the only writer of the total.
    uint64_t at = written_.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i)
        ring_[(at + static_cast<uint64_t>(i)) % capacity].store(static_cast<float>(samples[i]),
                                                                std::memory_order_relaxed);
    // Release pairs with the acquire in newest(): a reader that sees this total also sees the
    // samples stored before it.
    written_.store(at + static_cast<uint64_t>(std::max(frames, 0)), std::memory_order_release);
}

std::vector<double> sample_tap::newest(size_t count) const {
    const uint64_t end = written_.load(std::memory_order_acquire);
    const auto n = static_cast<uint64_t>(std::min({count, capacity, static_cast<size_t>(end)}));
    std::vector<double> samples(static_cast<size_t>(n));
    // With end 10 and n 4 this reads stream positions 6 to 9.
    for (uint64_t i = 0; i < n; ++i)
        samples[static_cast<size_t>(i)] = ring_[(end - n + i) % capacity].load(std::memory_order_relaxed);
    return samples;
}

} // namespace zelk::live
