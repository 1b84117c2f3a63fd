#include "zelk/cli/run/measure.h"

#include "zelk/cli/run/real_transform.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

namespace zelk::cli {
namespace {

using complex = std::complex<double>;

// What one thread's searches keep from one to the next: transforms, windows and sample buffers
// of the last length searched, so that the live window's search once a second allocates nothing.
struct search_space {
    real_transform transform;
    std::vector<double> centred, weighted, correlation, window;
    std::vector<double> magnitude, padded;        // of the windowed spectrum, unpadded and padded
    std::vector<size_t> peaks;                    // of the unpadded spectrum, near the strongest
    std::vector<std::pair<size_t, double>> known; // padded bins summed so far, and their magnitudes
    std::vector<complex> spectrum;
    std::vector<complex> moments; // the fit's sums per block of samples
};

search_space& this_threads_space() {
    thread_local search_space space;
    return space;
}

// The smallest power of two at least `n`.
size_t power_of_two_from(size_t n) {
    size_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

// Normalised, unbiased autocorrelation for lags 0 .. n/2, into `rho`.
void autocorrelation(std::span<const double> x, search_space& space, std::vector<double>& rho) {
    const size_t n = x.size();
    // Zero padding keeps the correlation linear, not circular, for the lags wanted: a circular
    // one of `size` points adds the wrapped products only from lag size - n + 1 on.
    const size_t size = power_of_two_from(std::max<size_t>(n + n / 2 + 1, 2));
    space.spectrum.resize(size / 2 + 1);
    space.transform.forward(x, size, space.spectrum);
    for (auto& bin : space.spectrum) bin = std::norm(bin);
    rho.resize(n / 2 + 1);
    space.transform.inverse(space.spectrum, size, rho);
    const double zero_lag = rho[0];
    for (size_t lag = 0; lag < rho.size(); ++lag)
        rho[lag] = rho[lag] / zero_lag * static_cast<double>(n) / static_cast<double>(n - lag);
}

// The autocorrelation's period in samples: the first strong peak after it first goes negative,
// refined by a parabola through the peak. Coarse for periods of a few samples, but it tells
// the fundamental from its harmonics. nullopt when nothing repeats.
std::optional<double> autocorrelation_period(std::span<const double> centred, search_space& space) {
    std::vector<double>& rho = space.correlation;
    autocorrelation(centred, space, rho);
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
const std::vector<double>& hann_window(size_t n, search_space& space) {
    if (space.window.size() != n) {
        space.window.resize(n);
        for (size_t i = 0; i < n; ++i) {
            space.window[i] =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        }
    }
    return space.window;
}

// Two doubles side by side, which the compiler keeps in one vector register.
using pair = double __attribute__((vector_size(16)));

pair load_pair(const double* at) {
    pair value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// sum over i of y[i] exp(i turn i). Eight phasors, each for every eighth sample, in pairs, so
// that no product waits for the one before it; each is started afresh every 1024 samples, so
// that rounding does not add up.
complex turned_sum(std::span<const double> y, double turn) {
    constexpr size_t lanes = 8, pairs = lanes / 2, block = 1024;
    const double step_re = std::cos(lanes * turn), step_im = std::sin(lanes * turn);
    const pair step_cos = {step_re, step_re}, step_sin = {step_im, step_im};
    pair sum_re[pairs] = {}, sum_im[pairs] = {};
    pair offset_re[pairs], offset_im[pairs]; // exp(i turn k) for lane k
    for (size_t k = 0; k < lanes; ++k) {
        offset_re[k / 2][k % 2] = std::cos(turn * static_cast<double>(k));
        offset_im[k / 2][k % 2] = std::sin(turn * static_cast<double>(k));
    }
    const double* samples = y.data();
    const size_t n = y.size();
    for (size_t start = 0; start < n; start += block) {
        const size_t end = std::min(n, start + block);
        const double angle = turn * static_cast<double>(start);
        const pair start_re = {std::cos(angle), std::cos(angle)}, start_im = {std::sin(angle), std::sin(angle)};
        pair re[pairs], im[pairs];
        for (size_t k = 0; k < pairs; ++k) {
            re[k] = start_re * offset_re[k] - start_im * offset_im[k];
            im[k] = start_re * offset_im[k] + start_im * offset_re[k];
        }
        size_t i = start;
        for (; i + lanes <= end; i += lanes) {
#pragma GCC unroll 4
            for (size_t k = 0; k < pairs; ++k) {
                const pair x = load_pair(samples + i + 2 * k);
                sum_re[k] += x * re[k];
                sum_im[k] += x * im[k];
                const pair next_re = re[k] * step_cos - im[k] * step_sin;
                im[k] = re[k] * step_sin + im[k] * step_cos;
                re[k] = next_re;
            }
        }
        for (size_t k = 0; i < end; ++i, ++k) {
            sum_re[k / 2][k % 2] += samples[i] * re[k / 2][k % 2];
            sum_im[k / 2][k % 2] += samples[i] * im[k / 2][k % 2];
        }
    }
    const pair re = (sum_re[0] + sum_re[1]) + (sum_re[2] + sum_re[3]);
    const pair im = (sum_im[0] + sum_im[1]) + (sum_im[2] + sum_im[3]);
    return {re[0] + re[1], im[0] + im[1]};
}

// sum over i < n of exp(i a i), in closed form.
complex geometric_sum(size_t n, double a) {
    const double half_sine = std::sin(0.5 * a);
    if (half_sine == 0) return static_cast<double>(n);
    const double length = std::sin(0.5 * a * static_cast<double>(n)) / half_sine;
    const double middle = 0.5 * a * static_cast<double>(n - 1);
    return {length * std::cos(middle), length * std::sin(middle)};
}

// sum over i < n of hann[i] exp(i a i): the Hann window is three complex exponentials, so the
// sum is three geometric ones.
complex hann_sum(size_t n, double a) {
    const double spacing = 2.0 * std::numbers::pi / static_cast<double>(n);
    const complex shift = std::polar(1.0, 0.5 * spacing);
    return 0.5 * geometric_sum(n, a) - 0.25 * (shift * geometric_sum(n, a + spacing)) -
           0.25 * (std::conj(shift) * geometric_sum(n, a - spacing));
}

double determinant(const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// The windowed samples that the fit and the spectrum look at.
struct windowed {
    std::span<const double> weighted; // hann[i] * x[i]
    double window_sum = 0;            // sum of hann[i]
    double weighted_sum = 0;          // sum of hann[i] * x[i]
};

// The weighted energy that a + b cos + c sin at `cycles_per_sample` explains of x (a weighted
// least-squares fit). Its maximum over the frequency is where a tone is, unbiased by the
// tone's own image at the negative frequency, which pulls a plain spectral peak when the
// window holds few periods or the tone is near half the rate. The window's own sums (of w,
// w cos, w cos^2, ...) are in closed form; `with_samples` is the sum of w x exp(i 2 pi f i).
double explained_energy(const windowed& x, double cycles_per_sample, complex with_samples) {
    const size_t n = x.weighted.size();
    const double turn = 2.0 * std::numbers::pi * cycles_per_sample;
    const complex once = hann_sum(n, turn), twice = hann_sum(n, 2.0 * turn);
    const double s1 = x.window_sum;
    const double sc = once.real(), ss = once.imag();
    const double scc = 0.5 * (s1 + twice.real()), sss = 0.5 * (s1 - twice.real()), scs = 0.5 * twice.imag();
    const double x1 = x.weighted_sum, xc = with_samples.real(), xs = with_samples.imag();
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

// The magnitudes of the windowed spectrum padded so that its bins lie a quarter of the
// resolution apart: at every fourth of them from one transform of the samples (at least as
// long as they are, so those bins lie a resolution apart at most), and at any other bin summed
// when it is asked for. A spectrum padded to four times the length would cost two transforms
// of that length; the search asks for a few dozen bins near its peaks.
class padded_spectrum {
public:
    padded_spectrum(const windowed& x, search_space& space) : x_(x), space_(space) {
        coarse_size_ = power_of_two_from(std::max<size_t>(x.weighted.size(), 2));
        size_ = 4 * coarse_size_;
        space.spectrum.resize(coarse_size_ / 2 + 1);
        space.transform.forward(x.weighted, coarse_size_, space.spectrum);
        space.magnitude.resize(space.spectrum.size());
        for (size_t bin = 0; bin < space.magnitude.size(); ++bin) space.magnitude[bin] = std::abs(space.spectrum[bin]);
        space.known.clear();
    }

    size_t size() const { return size_; }
    search_space& space() const { return space_; }
    size_t last_bin() const { return size_ / 2; }

    double bin(size_t index) {
        if (padded_) return space_.padded[index];
        if (index % 4 == 0) return space_.magnitude[index / 4];
        for (const auto& [known_index, magnitude] : space_.known)
            if (known_index == index) return magnitude;
        const double magnitude = std::abs(
            turned_sum(x_.weighted, -2.0 * std::numbers::pi * static_cast<double>(index) / static_cast<double>(size_)));
        space_.known.emplace_back(index, magnitude);
        return magnitude;
    }

    // The strongest bin past 0, the first of equals. It lies within a transform bin of a peak
    // of the transform's bins; one that falls between two of them loses at most 1.5 dB to
    // Hann's scalloping, so the peaks that come within half of the strongest are all that
    // need their bins in between. Many such peaks (a pulse train's harmonics, as strong as
    // each other) are cheaper in one transform of the padded length.
    size_t strongest() {
        const std::vector<double>& coarse = space_.magnitude;
        const size_t last = coarse.size() - 1;
        double largest = 0;
        for (size_t j = 1; j <= last; ++j) largest = std::max(largest, coarse[j]);
        std::vector<size_t>& peaks = space_.peaks;
        peaks.clear();
        for (size_t j = 0; j <= last; ++j) {
            const bool peak = (j == 0 || coarse[j] >= coarse[j - 1]) && (j == last || coarse[j] >= coarse[j + 1]);
            if (peak && coarse[j] >= 0.5 * largest) peaks.push_back(j);
        }
        if (peaks.size() > most_peaks_summed) transform_padded();
        size_t best = 1;
        double best_magnitude = -1;
        auto consider = [&](size_t index) {
            const double magnitude = bin(index);
            if (magnitude > best_magnitude) {
                best = index;
                best_magnitude = magnitude;
            }
        };
        if (padded_) {
            for (size_t index = 1; index <= last_bin(); ++index) consider(index);
            return best;
        }
        for (size_t j : peaks) {
            const size_t low = std::max<size_t>(4 * j, 4) - 3, high = std::min(4 * j + 3, last_bin());
            for (size_t index = low; index <= high; ++index) consider(index);
        }
        return best;
    }

    // The largest magnitude within half a resolution of the frequency.
    double at(double cycles_per_sample) {
        const double centre = cycles_per_sample * static_cast<double>(size_);
        const auto low = static_cast<size_t>(std::max(0.0, std::floor(centre - 2)));
        const auto high = std::min(static_cast<size_t>(std::ceil(centre + 2)), last_bin());
        double largest = 0;
        for (size_t index = low; index <= high; ++index) largest = std::max(largest, bin(index));
        return largest;
    }

private:
    static constexpr size_t most_peaks_summed = 8;

    void transform_padded() {
        space_.spectrum.resize(size_ / 2 + 1);
        space_.transform.forward(x_.weighted, size_, space_.spectrum);
        space_.padded.resize(space_.spectrum.size());
        for (size_t index = 0; index < space_.padded.size(); ++index)
            space_.padded[index] = std::abs(space_.spectrum[index]);
        padded_ = true;
    }

    const windowed& x_;
    search_space& space_;
    size_t coarse_size_ = 0, size_ = 0;
    bool padded_ = false; // every bin transformed
};

// sum over i of y[i] exp(i (turn + delta) i) for every small delta the search asks for, from
// a few sums per block of 64 samples worked out once: within a block exp(i delta j) is its
// Taylor series, with as many terms as leave the rest below rounding. Then each frequency the
// search tries costs a pass over the blocks rather than over the samples. Samples too few for
// the series to converge quickly are summed directly.
class nearby_sums {
public:
    nearby_sums(std::span<const double> y, double turn, double widest_delta, search_space& space)
        : y_(y), turn_(turn), moments_(space.moments) {
        const double reach = widest_delta * static_cast<double>(block);
        if (!(reach <= 0.1)) return;
        double rest = reach;
        for (terms_ = 1; terms_ < most_terms && rest > 1e-18; ++terms_) rest *= reach / static_cast<double>(terms_ + 1);
        blocks_ = (y.size() + block - 1) / block;
        moments_.resize(blocks_ * terms_);
        const double step_re = std::cos(turn), step_im = std::sin(turn);
        double at_re = 1, at_im = 0; // exp(i turn i), started afresh every 1024 samples
        for (size_t b = 0; b < blocks_; ++b) {
            const size_t start = b * block, end = std::min(y.size(), start + block);
            double sum_re[most_terms] = {}, sum_im[most_terms] = {};
            for (size_t i = start; i < end; ++i) {
                if (i % 1024 == 0) {
                    at_re = std::cos(turn * static_cast<double>(i));
                    at_im = std::sin(turn * static_cast<double>(i));
                }
                // y[i] exp(i turn i) j^k / k!, j the sample's place in its block.
                double term_re = y[i] * at_re, term_im = y[i] * at_im;
                const double j = static_cast<double>(i - start);
                for (size_t k = 0; k < terms_; ++k) {
                    sum_re[k] += term_re;
                    sum_im[k] += term_im;
                    const double factor = j / static_cast<double>(k + 1);
                    term_re *= factor;
                    term_im *= factor;
                }
                const double next_re = at_re * step_re - at_im * step_im;
                at_im = at_re * step_im + at_im * step_re;
                at_re = next_re;
            }
            for (size_t k = 0; k < terms_; ++k) moments_[b * terms_ + k] = {sum_re[k], sum_im[k]};
        }
    }

    complex at(double delta) const {
        if (terms_ == 0) return turned_sum(y_, turn_ + delta);
        const double step_re = std::cos(delta * block), step_im = std::sin(delta * block);
        double sum_re = 0, sum_im = 0;
        double at_re = 1, at_im = 0; // exp(i delta start), started afresh every 16 blocks
        for (size_t b = 0; b < blocks_; ++b) {
            if (b % 16 == 0) {
                at_re = std::cos(delta * static_cast<double>(b * block));
                at_im = std::sin(delta * static_cast<double>(b * block));
            }
            const complex* sums = moments_.data() + b * terms_;
            // Horner's rule in i delta.
            double re = sums[terms_ - 1].real(), im = sums[terms_ - 1].imag();
            for (size_t k = terms_ - 1; k-- > 0;) {
                const double next_re = sums[k].real() - im * delta;
                im = sums[k].imag() + re * delta;
                re = next_re;
            }
            sum_re += re * at_re - im * at_im;
            sum_im += re * at_im + im * at_re;
            const double next_re = at_re * step_re - at_im * step_im;
            at_im = at_re * step_im + at_im * step_re;
            at_re = next_re;
        }
        return {sum_re, sum_im};
    }

private:
    static constexpr size_t block = 64, most_terms = 12;
    std::span<const double> y_;
    double turn_;
    std::vector<complex>& moments_;
    size_t terms_ = 0, blocks_ = 0;
};

// The frequency, in cycles per sample, of the strongest component: the strongest bin, then
// the fitted sinusoid's best frequency within a bin of it (a golden-section search; the fit is
// unimodal that close to a peak).
double strongest_component(const windowed& x, padded_spectrum& spectrum) {
    const size_t best = spectrum.strongest();
    const double bin_width = 1.0 / static_cast<double>(spectrum.size());
    double low = std::max(0.0, (static_cast<double>(best) - 1.0) * bin_width);
    double high = std::min(0.5, (static_cast<double>(best) + 1.0) * bin_width);
    // The search stays within a bin of the strongest one.
    const double centre = static_cast<double>(best) * bin_width;
    const nearby_sums sums(x.weighted, 2.0 * std::numbers::pi * centre, 2.0 * std::numbers::pi * bin_width,
                           spectrum.space());
    auto energy = [&](double cycles_per_sample) {
        return explained_energy(x, cycles_per_sample, sums.at(2.0 * std::numbers::pi * (cycles_per_sample - centre)));
    };
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double fa = energy(a), fb = energy(b);
    for (int step = 0; step < 48; ++step) {
        if (fa < fb) {
            low = a;
            a = b;
            fa = fb;
            b = low + golden * (high - low);
            fb = energy(b);
        } else {
            high = b;
            b = a;
            fb = fa;
            a = high - golden * (high - low);
            fa = energy(a);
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

    search_space& space = this_threads_space();
    double mean = 0;
    for (double v : samples) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double>& centred = space.centred;
    centred.resize(n);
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
    std::optional<double> period = autocorrelation_period(centred, space);
    if (!period) return std::nullopt;
    // The exact frequency of the strongest component, and which harmonic of that period it is.
    const std::vector<double>& window = hann_window(n, space);
    windowed x;
    space.weighted.resize(n);
    for (size_t i = 0; i < n; ++i) {
        space.weighted[i] = window[i] * centred[i];
        x.window_sum += window[i];
        x.weighted_sum += space.weighted[i];
    }
    x.weighted = space.weighted;
    padded_spectrum spectrum(x, space);
    const double strongest = strongest_component(x, spectrum);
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
