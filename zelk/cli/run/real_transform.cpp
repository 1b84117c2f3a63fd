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
void real_transform::transform(complex* data, size_t size) const {
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        const size_t half = length / 2;
        const complex* roots = roots_.data() + half;
        for (size_t start = 0; start < size; start += length) {
            complex* even = data + start;
            complex* odd = even + half;
            for (size_t k = 0; k < half; ++k) {
                const complex turned = inverse ? conjugate_times(roots[k], odd[k]) : times(roots[k], odd[k]);
                odd[k] = even[k] - turned;
                even[k] += turned;
            }
        }
    }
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
