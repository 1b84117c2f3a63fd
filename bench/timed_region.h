#pragma once
// Timing short regions on the steady clock, less what reading the clock twice costs: a 64-frame
// block takes tens of nanoseconds, the same order as the two clock reads around it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

using steady = std::chrono::steady_clock;

inline double ns_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// Median cost of an empty timed region on this thread, in ns.
inline double clock_pair_ns() {
    std::vector<double> samples(2001);
    for (double& s : samples) {
        const auto a = steady::now();
        const auto b = steady::now();
        s = ns_between(a, b);
    }
    std::nth_element(samples.begin(), samples.begin() + 1000, samples.end());
    return samples[1000];
}

// Sums timed regions, each less the clock's own cost (never below zero).
class region_timer {
public:
    explicit region_timer(double overhead_ns) : overhead_ns_(overhead_ns) {}
    void start() { start_ = steady::now(); }
    void stop(std::uint64_t items) {
        total_ns_ += std::max(0.0, ns_between(start_, steady::now()) - overhead_ns_);
        items_ += items;
    }
    double ns_per_item() const { return items_ > 0 ? total_ns_ / static_cast<double>(items_) : 0.0; }
    std::uint64_t items() const { return items_; }

private:
    double overhead_ns_;
    steady::time_point start_{};
    double total_ns_ = 0.0;
    std::uint64_t items_ = 0;
};

} // namespace bench
