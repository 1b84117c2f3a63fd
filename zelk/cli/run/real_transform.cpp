#include "zelk/cli/run/real_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::cli {
namespace {

using complex = std::complex<double>;

// Spelt out: std::complex's operator* checks every product for infinities and NaNs, which
// these finite roots and samples never are, and that check keeps the loops slow.
inline complex times(complex a, complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline complex conjugate_times(complex a, complex b) { // conj(a) * b
    return {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
}

} // namespace

void real_transform::make_roots(size_t size) {
    if (size <= roots_size_) return;
    roots_size_ = std::max<size_t>(size, 2);
    roots_.resize(roots_size_);
    for (size_t length = 2; length <= roots_size_; length <<= 1) {
        for (size_t k = 0; k < length / 2; ++k)
            roots_[length / 2 + k] =
                std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length));
    }
}

template <bool inverse>
void real_transform::transform(complex* data, size_t size) {
    // Stockham's arrangement: each pass reads one buffer in order and writes the other in
    // order, and the result comes out in order, with no pass of bit-reversed swaps over the
    // whole buffer (a cache miss each, on a long transform).
    scratch_.resize(size);
    complex* from = data;
    complex* to = scratch_.data();
    for (size_t length = size, stride = 1; length > 1; length /= 2, stride *= 2) {
        const size_t half = length / 2;
        const complex* roots = roots_.data() + half; // exp(-2 pi i p / length)
        for (size_t p = 0; p < half; ++p) {
            const complex w = inverse ? std::conj(roots[p]) : roots[p];
            const complex* first = from + stride * p;
            const complex* second = from + stride * (p + half);
            complex* sum = to + stride * 2 * p;
            complex* difference = sum + stride;
            for (size_t q = 0; q < stride; ++q) {
                const complex x = first[q], y = second[q];
                sum[q] = x + y;
                difference[q] = times(x - y, w);
            }
        }
        std::swap(from, to);
    }
    if (from != data) std::copy(from, from + size, data);
}

void real_transform::forward(std::span<const double> samples, size_t size, std::span<complex> spectrum) {
    make_roots(size);
    const size_t half = size / 2;
    half_.assign(half, complex());
    // Even samples as the real parts, odd ones as the imaginary parts.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i % 2 == 0)
            half_[i / 2].real(samples[i]);
        else
            half_[i / 2].imag(samples[i]);
    }
    transform<false>(half_.data(), half);
    // Z[k] = E[k] + i O[k], E and O the transforms of the even and the odd samples; X[k] = E[k] +
    // exp(-2 pi i k / size) O[k].
    for (size_t k = 0; k <= half; ++k) {
        const complex z = half_[k % half], mirror = std::conj(half_[(half - k) % half]);
        const complex even = 0.5 * (z + mirror);
        const complex odd = complex(0, -0.5) * (z - mirror);
        const complex w = k < half ? root(k, size) : complex(-1, 0);
        spectrum[k] = even + times(w, odd);
    }
}

void real_transform::inverse(std::span<const complex> spectrum, size_t size, std::span<double> out) {
    make_roots(size);
    const size_t half = size / 2;
    half_.resize(half);
    for (size_t k = 0; k < half; ++k) {
        const complex x = spectrum[k], mirror = std::conj(spectrum[half - k]);
        const complex even = 0.5 * (x + mirror);
        const complex odd = conjugate_times(root(k, size), 0.5 * (x - mirror));
        half_[k] = even + complex(0, 1) * odd;
    }
    transform<true>(half_.data(), half);
    // The complex transform of size / 2 gives half the real one's scale: twice its values.
    for (size_t i = 0; i < out.size(); ++i) out[i] = 2.0 * (i % 2 == 0 ? half_[i / 2].real() : half_[i / 2].imag());
}

} // namespace zelk::cli
