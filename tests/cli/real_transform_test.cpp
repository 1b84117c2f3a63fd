/*
 * Compares a fast real-input transform with the defining Fourier sum, bin by bin, then sends the
 * spectrum through the inverse and checks that the input comes back. The cases run in order on
 * shared state, so anything left over from one size would spoil the results of the next.
 */
#include "zelk/cli/run/real_transform.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace zelk::cli {
namespace {

std::vector<double> samples_of(size_t count) {
    std::vector<double> x(count);
    // The squared index keeps the signal from being a single tone, and 0.25 adds a constant part.
    for (size_t i = 0; i < count; ++i) x[i] = std::sin(0.7 * static_cast<double>(i * i) + 0.3) + 0.25;
    return x;
}

std::complex<double> plain_bin(const std::vector<double>& x, size_t size, size_t bin) {
    std::complex<double> sum;
    // Taking bin * i modulo size keeps the angle within one turn, so large products cost no
    // precision. Samples past the end of x count as zeros.
    for (size_t i = 0; i < x.size(); ++i)
        sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(bin * i % size) /
                                          static_cast<double>(size));
    return sum;
}

// Odd and even counts, a count filling the size and one of a single sample, and sizes in both
// orders: one transform object serves them all, as a thread's search does.
TEST(RealTransform, ForwardIsThePlainTransformAndInverseUndoesIt) {
    struct transform_case {
        size_t count, size;
    };
    const transform_case cases[] = {{1, 2}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {1000, 1024}, {1023, 4096}, {7, 16}};
    real_transform transform;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " samples in " + std::to_string(c.size));
        const std::vector<double> x = samples_of(c.count);
        // Real input gives a conjugate-symmetric spectrum, so size / 2 + 1 bins hold all of it: 5
        // for size 8.
        std::vector<std::complex<double>> spectrum(c.size / 2 + 1);
        transform.forward(x, c.size, spectrum);
        for (size_t bin = 0; bin <= c.size / 2; ++bin) {
            const std::complex<double> expected = plain_bin(x, c.size, bin);
            EXPECT_NEAR(spectrum[bin].real(), expected.real(), 1e-9 * static_cast<double>(c.size)) << bin;
            EXPECT_NEAR(spectrum[bin].imag(), expected.imag(), 1e-9 * static_cast<double>(c.size)) << bin;
        }
        std::vector<double> back(c.size);
        transform.inverse(spectrum, c.size, back);
        for (size_t i = 0; i < c.size; ++i) {
            // The inverse does not divide by the size. With 3 samples in size 4, back[0] is 4 *
            // x[0] and back[3], which was padding, is 0.
            const double expected = i < c.count ? x[i] * static_cast<double>(c.size) : 0.0;
            EXPECT_NEAR(back[i], expected, 1e-9 * static_cast<double>(c.size)) << i;
        }
    }
}

} // namespace
} // namespace zelk::cli
