#include "source/projects/norv.multiscope_tilde/scope_measurements.h"

#include <cmath>

namespace {

// The edges count only once the signal has gone this part of its peak-to-peak below the mean,
// so noise on a crossing does not count as a period.
constexpr double edge_hysteresis = 0.1;

// The first pass's figures over some of the samples; the numbers among them only.
struct sums {
    double lo = INFINITY, hi = -INFINITY, sum = 0.0, squares = 0.0;
    std::size_t numbers = 0;
    void add(double v) {
        if (!std::isfinite(v)) return;
        // v is a number here: plain comparisons, which the compiler keeps inline.
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        sum += v;
        squares += v * v;
        ++numbers;
    }
    void merge(const sums& o) {
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
        sum += o.sum;
        squares += o.squares;
        numbers += o.numbers;
    }
};

} // namespace

channel_measurement measure_channel(const double* x, std::size_t count, double sample_rate) {
    channel_measurement m;
    // Four interleaved sums, so that each addition need not wait for the one before it.
    sums a, b, c, d;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        a.add(x[i]);
        b.add(x[i + 1]);
        c.add(x[i + 2]);
        d.add(x[i + 3]);
    }
    for (; i < count; ++i) a.add(x[i]);
    a.merge(b);
    c.merge(d);
    a.merge(c);
    const double lo = a.lo, hi = a.hi, sum = a.sum, squares = a.squares;
    const std::size_t numbers = a.numbers;
    if (numbers == 0) return m;
    const double mean = sum / static_cast<double>(numbers);
    m.min = lo;
    m.max = hi;
    m.peak_to_peak = hi - lo;
    m.rms = std::sqrt(squares / static_cast<double>(numbers));
    m.dc = mean;

    const double band = edge_hysteresis * (hi - lo);
    if (!(band > 0.0) || !(sample_rate > 0.0)) return m;
    // Upward crossings of the mean, placed between their two samples.
    double first = -1.0, last = -1.0;
    std::size_t edges = 0;
    bool below = false;
    double previous = NAN;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = x[i];
        if (!std::isfinite(v)) {
            previous = NAN;
            continue;
        }
        if (v <= mean - band) below = true;
        if (below && v >= mean && std::isfinite(previous) && previous < mean) {
            const double at = static_cast<double>(i - 1) + (mean - previous) / (v - previous);
            if (edges == 0) first = at;
            last = at;
            ++edges;
            below = false;
        }
        previous = v;
    }
    if (edges >= 2 && last > first) m.frequency = static_cast<double>(edges - 1) * sample_rate / (last - first);
    return m;
}

std::optional<double> correlation(const double* a, const double* b, std::size_t count) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(a[i]) || !std::isfinite(b[i])) continue;
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (!(aa > 0.0) || !(bb > 0.0)) return std::nullopt;
    return ab / std::sqrt(aa * bb);
}
