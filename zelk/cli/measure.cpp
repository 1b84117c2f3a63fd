#include "zelk/cli/measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace zelk::cli {
namespace {

// In-place iterative radix-2 transform; data.size() is a power of two.
void fft(std::vector<std::complex<double>>& data, bool inverse) {
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        double angle = 2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<double> even = data[start + k];
                std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

// Normalised, unbiased autocorrelation for lags 0 .. n/2.
std::vector<double> autocorrelation(std::span<const double> x) {
    const size_t n = x.size();
    size_t size = 1;
    while (size < 2 * n) size <<= 1; // zero padding keeps the correlation linear, not circular
    std::vector<std::complex<double>> data(size);
    for (size_t i = 0; i < n; ++i) data[i] = x[i];
    fft(data, false);
    for (auto& bin : data) bin = std::norm(bin);
    fft(data, true);
    std::vector<double> rho(n / 2 + 1);
    double zero_lag = data[0].real();
    for (size_t lag = 0; lag < rho.size(); ++lag) {
        rho[lag] = data[lag].real() / zero_lag * static_cast<double>(n) / static_cast<double>(n - lag);
    }
    return rho;
}

// The autocorrelation peak of a window holding few periods is pulled by the window's edges.
// When the signal crosses its mean upward exactly once per period, the span between the first
// and the last crossing, interpolated between samples, gives the period exactly; otherwise
// (noise, harmonics that cross more often) the autocorrelation's period stands.
double refine_period(const std::vector<double>& centred, double period) {
    std::vector<double> crossings;
    for (size_t i = 1; i < centred.size(); ++i) {
        double a = centred[i - 1], b = centred[i];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 3) return period;
    double span = crossings.back() - crossings.front();
    double periods = std::round(span / period);
    if (periods < 2 || static_cast<double>(crossings.size() - 1) != periods) return period;
    for (size_t i = 1; i < crossings.size(); ++i) {
        double gap = crossings[i] - crossings[i - 1];
        if (gap < 0.75 * period || gap > 1.25 * period) return period;
    }
    return span / periods;
}

} // namespace

std::optional<double> estimate_fundamental(std::span<const double> samples, double sample_rate) {
    constexpr size_t most = size_t{1} << 18;
    if (samples.size() > most) samples = samples.subspan(samples.size() - most);
    const size_t n = samples.size();
    if (n < 8 || !(sample_rate > 0)) return std::nullopt;

    double mean = 0;
    for (double v : samples) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> centred(n);
    double energy = 0, largest = 0;
    for (size_t i = 0; i < n; ++i) {
        centred[i] = samples[i] - mean;
        energy += centred[i] * centred[i];
        largest = std::max(largest, std::abs(samples[i]));
    }
    // Rounding noise of a constant signal is no waveform.
    if (!(energy > static_cast<double>(n) * 1e-24 * std::max(1.0, largest * largest))) return std::nullopt;
    for (double v : centred) {
        if (!std::isfinite(v)) return std::nullopt;
    }

    std::vector<double> rho = autocorrelation(centred);
    const size_t last = rho.size() - 1; // lags past n/2 would show less than two periods
    size_t first_negative = 1;
    while (first_negative <= last && rho[first_negative] >= 0) ++first_negative;
    if (first_negative >= last) return std::nullopt;

    double strongest = 0;
    for (size_t lag = first_negative; lag < last; ++lag) strongest = std::max(strongest, rho[lag]);
    if (strongest < 0.5) return std::nullopt; // nothing repeats: noise, or a sweep

    // The first peak of at least half the strongest is the period, not a multiple of it. Half,
    // because a pulse train whose period falls between two samples splits its peak over two
    // neighbouring lags, while every second pulse lines up exactly.
    size_t peak = 0;
    for (size_t lag = first_negative; lag < last; ++lag) {
        if (rho[lag] >= 0.45 * strongest && rho[lag] >= rho[lag - 1] && rho[lag] >= rho[lag + 1]) {
            peak = lag;
            break;
        }
    }
    if (peak == 0) return std::nullopt;
    double before = rho[peak - 1], at = rho[peak], after = rho[peak + 1];
    double curvature = before - 2.0 * at + after;
    double shift = curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
    double period = static_cast<double>(peak) + shift;
    return sample_rate / refine_period(centred, period);
}

measurements measure_samples(std::span<const double> samples, double sample_rate) {
    measurements result;
    result.count = samples.size();
    if (samples.empty()) return result;
    double low = samples[0], high = samples[0], sum = 0, squares = 0;
    for (double v : samples) {
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
        squares += v * v;
    }
    double n = static_cast<double>(samples.size());
    result.minimum = low;
    result.maximum = high;
    result.peak_to_peak = high - low;
    result.mean = sum / n;
    result.rms = std::sqrt(squares / n);
    result.frequency_hz = estimate_fundamental(samples, sample_rate);
    return result;
}

} // namespace zelk::cli
