// real_transform.h -- discrete Fourier transforms of real samples at power-of-two sizes, for the
// frequency search of the measurements.
//
// A real transform of N points is one complex transform of N/2 points and a pass that splits
// it in two: half the work of transforming the samples as complex numbers. The roots of unity
// are worked out once, each on its own (none stepped from another, so no rounding adds up), and
// kept with the buffers between transforms: a second transform no larger than the first
// allocates nothing. One object per thread.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace zelk::cli {

class real_transform {
public:
    // The spectrum of `samples` zero-padded to `size` points (a power of two, at least 2 and at
    // least samples.size()): bins 0 .. size / 2, as many as spectrum.size() must hold.
    void forward(std::span<const double> samples, size_t size, std::span<std::complex<double>> spectrum);
    // The real samples whose spectrum of `size` points has bins 0 .. size / 2 `spectrum` (the
    // rest its mirror image), times `size`: the inverse of forward() without its division.
    // Writes the first out.size() samples (at most `size`).
    void inverse(std::span<const std::complex<double>> spectrum, size_t size, std::span<double> out);

private:
    // exp(-2 pi i k / size) for k < size / 2, size a power of two up to the largest made.
    std::complex<double> root(size_t k, size_t size) const { return roots_[size / 2 + k]; }
    void make_roots(size_t size);
    // In place, size a power of two; the inverse without its division.
    template <bool inverse>
    void transform(std::complex<double>* data, size_t size);

    size_t roots_size_ = 0;
    // Each length's roots side by side, as the transform's passes read them: those of length L
    // at L / 2 .. L - 1.
    std::vector<std::complex<double>> roots_;
    std::vector<std::complex<double>> half_;    // the complex transform of size / 2
    std::vector<std::complex<double>> scratch_; // its passes go back and forth between the two
};

} // namespace zelk::cli
