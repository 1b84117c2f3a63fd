#include "zelk/cli/run/measure.h"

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

// The autocorrelation's period in samples: the first strong peak after it first goes negative,
// refined by a parabola through the peak. Coarse for periods of a few samples, but it tells
// the fundamental from its harmonics. nullopt when nothing repeats.
std::optional<double> autocorrelation_period(std::span<const double> centred) {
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
    return static_cast<double>(peak) + shift;
}

// Hann weights: they keep the other components' leakage away from the one being fitted.
std::vector<double> hann_window(size_t n) {
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
    }
    return w;
}

double determinant(const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The weighted energy that a + b cos + c sin at `cycles_per_sample` explains of x (a weighted
// least-squares fit). Its maximum over the frequency is where a tone is, unbiased by the
// tone's own image at the negative frequency, which pulls a plain spectral peak when the
// window holds few periods or the tone is near half the rate.
double explained_energy(std::span<const double> x, const std::vector<double>& w, double cycles_per_sample) {
    const double turn = 2.0 * std::numbers::pi * cycles_per_sample;
    const std::complex<double> step = std::polar(1.0, turn);
    std::complex<double> phasor;
    double s1 = 0, sc = 0, ss = 0, scc = 0, sss = 0, scs = 0, x1 = 0, xc = 0, xs = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Stepping the phasor is cheap; starting it afresh now and then keeps rounding from adding up.
        if (i % 1024 == 0) phasor = std::polar(1.0, turn * static_cast<double>(i));
        const double c = phasor.real(), s = phasor.imag(), wi = w[i], wx = wi * x[i];
        s1 += wi;
        sc += wi * c;
        ss += wi * s;
        scc += wi * c * c;
        sss += wi * s * s;
        scs += wi * c * s;
        x1 += wx;
        xc += wx * c;
        xs += wx * s;
        phasor *= step;
    }
    const double normal[3][3] = {{s1, sc, ss}, {sc, scc, scs}, {ss, scs, sss}};
    const double right[3] = {x1, xc, xs};
    const double d = determinant(normal);
    if (!(std::abs(d) > 1e-12 * s1 * s1 * s1)) return 0; // at 0 or half the rate there is no sinusoid to fit
    // Cramer's rule for the coefficients; the explained energy is right . coefficients.
    double energy = 0;
    for (int k = 0; k < 3; ++k) {
        double replaced[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) replaced[i][j] = j == k ? right[i] : normal[i][j];
        }
        energy += right[k] * determinant(replaced) / d;
    }
    return energy;
}

// The windowed spectrum, padded so that its bins lie a quarter of the resolution apart.
struct padded_spectrum {
    std::vector<double> magnitude; // bins 0 .. size / 2
    size_t size = 0;

    double at(double cycles_per_sample) const {
        // The largest magnitude within half a resolution of the frequency.
        const double centre = cycles_per_sample * static_cast<double>(size);
        const auto low = static_cast<size_t>(std::max(0.0, std::floor(centre - 2)));
        const auto high = std::min(static_cast<size_t>(std::ceil(centre + 2)), magnitude.size() - 1);
        double largest = 0;
        for (size_t bin = low; bin <= high; ++bin) largest = std::max(largest, magnitude[bin]);
        return largest;
    }
};

padded_spectrum windowed_spectrum(std::span<const double> x, const std::vector<double>& w) {
    padded_spectrum spectrum;
    spectrum.size = 1;
    while (spectrum.size < 4 * x.size()) spectrum.size <<= 1;
    std::vector<std::complex<double>> data(spectrum.size);
    for (size_t i = 0; i < x.size(); ++i) data[i] = x[i] * w[i];
    fft(data, false);
    spectrum.magnitude.resize(spectrum.size / 2 + 1);
    for (size_t bin = 0; bin < spectrum.magnitude.size(); ++bin) spectrum.magnitude[bin] = std::abs(data[bin]);
    return spectrum;
}

// The frequency, in cycles per sample, of the strongest component: the strongest bin, then
// the fitted sinusoid's best frequency within a bin of it (a golden-section search; the fit is
// unimodal that close to a peak).
double strongest_component(std::span<const double> x, const std::vector<double>& w, const padded_spectrum& spectrum) {
    size_t best = 1;
    for (size_t bin = 1; bin < spectrum.magnitude.size(); ++bin) {
        if (spectrum.magnitude[bin] > spectrum.magnitude[best]) best = bin;
    }
    const double bin_width = 1.0 / static_cast<double>(spectrum.size);
    double low = std::max(0.0, (static_cast<double>(best) - 1.0) * bin_width);
    double high = std::min(0.5, (static_cast<double>(best) + 1.0) * bin_width);
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double fa = explained_energy(x, w, a), fb = explained_energy(x, w, b);
    for (int step = 0; step < 48; ++step) {
        if (fa < fb) {
            low = a;
            a = b;
            fa = fb;
            b = low + golden * (high - low);
            fb = explained_energy(x, w, b);
        } else {
            high = b;
            b = a;
            fb = fa;
            a = high - golden * (high - low);
            fa = explained_energy(x, w, a);
        }
    }
    return 0.5 * (low + high);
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

    // Whether the samples repeat at all, and roughly at what period: the fundamental's, which
    // need not be the strongest component's (a pulse train's harmonics are as strong).
    std::optional<double> period = autocorrelation_period(centred);
    if (!period) return std::nullopt;
    // The exact frequency of the strongest component, and which harmonic of that period it is.
    const std::vector<double> window = hann_window(n);
    const padded_spectrum spectrum = windowed_spectrum(centred, window);
    const double strongest = strongest_component(centred, window, spectrum);
    // The two must agree on a whole harmonic number, else this is no steady tone.
    const double ratio = strongest * *period;
    if (std::abs(ratio - std::round(ratio)) > 0.1) return std::nullopt;
    double harmonic = std::max(1.0, std::round(ratio));
    // The autocorrelation can take a period of a few samples for a multiple of it; a harmonic
    // number is believed only when the spectrum holds the fundamental it implies.
    if (harmonic > 1 && spectrum.at(strongest / harmonic) < 0.01 * spectrum.at(strongest)) harmonic = 1;
    const double fundamental = strongest / harmonic;
    // Two whole periods at least, and below half the rate, where a frequency means something.
    if (!(fundamental * static_cast<double>(n) >= 2.0) || !(fundamental < 0.5)) return std::nullopt;
    return sample_rate * fundamental;
}

measurements measure_samples(std::span<const double> samples, double sample_rate) {
    measurements result = measure_levels(samples);
    if (!samples.empty()) result.frequency_hz = estimate_fundamental(samples, sample_rate);
    return result;
}

measurements measure_levels(std::span<const double> samples) {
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
    return result;
}

} // namespace zelk::cli
