#include "source/projects/norv.scope_tilde/scope_column_reduction.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build single functions for AVX, the wider loop is chosen at run time on
// the processors that have it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NORV_REDUCTION_AVX 1
#include <immintrin.h>
#endif

namespace {

// The normalisation: `scale` is 1 / span, or 0 for an empty span.
struct normaliser {
    double low;
    double scale;

    explicit normaliser(const std::vector<double>& range) noexcept
        : low(range[0]), scale(range[1] - range[0] != 0.0 ? 1.0 / (range[1] - range[0]) : 0.0) {}
    double operator()(double sample) const noexcept { return (sample - low) * scale; }
};

void reset(std::vector<ScopeColumn>& columns) noexcept {
    for (ScopeColumn& c : columns)
        c = ScopeColumn{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

// The rule every sample follows. Strict comparisons: a NaN never replaces an extent.
inline void widen(double norm, double& high, double& low) noexcept {
    high = norm > high ? norm : high;
    low = low > norm ? norm : low;
}

#if defined(__SSE2__)
// The larger (or smaller) of a vector's two lanes.
inline double fold(__m128d v, bool larger) noexcept {
    const __m128d other = _mm_unpackhi_pd(v, v);
    return _mm_cvtsd_f64(larger ? _mm_max_pd(v, other) : _mm_min_pd(v, other));
}
#endif

#if defined(__SSE2__)
// With many boxes every paint reads a ring that has long left the cache, and the loop waits on
// memory, not on the comparisons. Asking for the samples 4 KiB ahead keeps more of them on their
// way than the processor's own prefetcher does; a request past the end of the samples is only a
// hint and never faults.
constexpr std::size_t prefetch_ahead = 512;

// Two cache lines, the sixteen doubles of one step; the address is made as an integer, since a
// pointer that far past the samples would not be a valid one.
inline void prefetch_step(const double* s) noexcept {
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(s) + prefetch_ahead * sizeof(double);
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 8 * sizeof(double)), _MM_HINT_T0);
}
#endif

// Merges a run's extent into (high, low) by the per-sample rule.
inline void merge(double run_high, double run_low, double& high, double& low) noexcept {
    high = run_high > high ? run_high : high;
    low = low > run_low ? run_low : low;
}

// Widens (high, low) by the samples of one contiguous run, by the per-sample rule, each sample
// normalised first or taken as it is. With SSE2, eight lanes keep their own extent, merged
// at the end: max_pd(a, b) is a > b ? a : b and min_pd(a, b) is a < b ? a : b, so each lane
// follows the rule exactly, NaN included. Only the choice between equal values can differ (which
// of +0 and -0 is kept), never a value.
template <bool normalise>
void widen_by_run(const double* s, std::size_t count, const normaliser& norm, double& high, double& low,
                  bool vectors) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (vectors && count >= 16) {
        const __m128d offset = _mm_set1_pd(norm.low);
        const __m128d scale = _mm_set1_pd(norm.scale);
        const auto at = [&](std::size_t j) {
            if constexpr (normalise) return _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(s + j), offset), scale);
            return _mm_loadu_pd(s + j);
        };
        __m128d high_a = _mm_set1_pd(high), high_b = high_a, high_c = high_a, high_d = high_a;
        __m128d low_a = _mm_set1_pd(low), low_b = low_a, low_c = low_a, low_d = low_a;
        for (; i + 8 <= count; i += 8) {
            if (i % 16 == 0) prefetch_step(s + i);
            const __m128d a = at(i), b = at(i + 2), c = at(i + 4), d = at(i + 6);
            high_a = _mm_max_pd(a, high_a);
            high_b = _mm_max_pd(b, high_b);
            high_c = _mm_max_pd(c, high_c);
            high_d = _mm_max_pd(d, high_d);
            low_a = _mm_min_pd(a, low_a);
            low_b = _mm_min_pd(b, low_b);
            low_c = _mm_min_pd(c, low_c);
            low_d = _mm_min_pd(d, low_d);
        }
        // The stretch's last few samples two at a time, not one by one.
        for (; i + 2 <= count; i += 2) {
            const __m128d a = at(i);
            high_a = _mm_max_pd(a, high_a);
            low_a = _mm_min_pd(a, low_a);
        }
        // Lanes hold no NaN, so folding them with the same operations loses nothing.
        merge(fold(_mm_max_pd(_mm_max_pd(high_a, high_b), _mm_max_pd(high_c, high_d)), true),
              fold(_mm_min_pd(_mm_min_pd(low_a, low_b), _mm_min_pd(low_c, low_d)), false), high, low);
    }
#else
    (void)vectors;
#endif
    for (; i < count; ++i) widen(normalise ? norm(s[i]) : s[i], high, low);
}

#if defined(NORV_REDUCTION_AVX)
// The same with four doubles per step; vmaxpd and vminpd follow the rule exactly as their SSE2
// forms do.
template <bool normalise>
__attribute__((target("avx"))) void widen_by_run_avx(const double* s, std::size_t count, const normaliser& norm,
                                                     double& high, double& low) noexcept {
    std::size_t i = 0;
    if (count >= 32) {
        const __m256d offset = _mm256_set1_pd(norm.low);
        const __m256d scale = _mm256_set1_pd(norm.scale);
        const auto at = [&](std::size_t j) __attribute__((target("avx"))) {
            if constexpr (normalise) return _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(s + j), offset), scale);
            return _mm256_loadu_pd(s + j);
        };
        __m256d high_a = _mm256_set1_pd(high), high_b = high_a, high_c = high_a, high_d = high_a;
        __m256d low_a = _mm256_set1_pd(low), low_b = low_a, low_c = low_a, low_d = low_a;
        for (; i + 16 <= count; i += 16) {
            prefetch_step(s + i);
            const __m256d a = at(i), b = at(i + 4), c = at(i + 8), d = at(i + 12);
            high_a = _mm256_max_pd(a, high_a);
            high_b = _mm256_max_pd(b, high_b);
            high_c = _mm256_max_pd(c, high_c);
            high_d = _mm256_max_pd(d, high_d);
            low_a = _mm256_min_pd(a, low_a);
            low_b = _mm256_min_pd(b, low_b);
            low_c = _mm256_min_pd(c, low_c);
            low_d = _mm256_min_pd(d, low_d);
        }
        // A column's stretch is rarely a multiple of sixteen: its last samples four at a time.
        for (; i + 4 <= count; i += 4) {
            const __m256d a = at(i);
            high_a = _mm256_max_pd(a, high_a);
            low_a = _mm256_min_pd(a, low_a);
        }
        const __m256d highs = _mm256_max_pd(_mm256_max_pd(high_a, high_b), _mm256_max_pd(high_c, high_d));
        const __m256d lows = _mm256_min_pd(_mm256_min_pd(low_a, low_b), _mm256_min_pd(low_c, low_d));
        merge(fold(_mm_max_pd(_mm256_castpd256_pd128(highs), _mm256_extractf128_pd(highs, 1)), true),
              fold(_mm_min_pd(_mm256_castpd256_pd128(lows), _mm256_extractf128_pd(lows, 1)), false), high, low);
    }
    widen_by_run<normalise>(s + i, count - i, norm, high, low, true);
}
#endif

} // namespace

void reduce_columns(const shown_runs& samples, const std::vector<double>& range, std::vector<ScopeColumn>& columns,
                    reduction_width width) {
    reset(columns);
    const std::size_t n = samples.size();
    if (columns.empty() || n == 0) return;
    const normaliser norm{range};
    const double ratio = static_cast<double>(columns.size()) / static_cast<double>(n);
    // Never decreases with i, so each column's samples are one stretch of indices.
    const auto column_of = [ratio](std::size_t i) { return static_cast<std::size_t>(static_cast<double>(i) * ratio); };

    // With a finite offset and a finite, non-zero scale the normalisation is monotonic (rounding
    // keeps order) and turns no number into NaN, so a stretch's extent can be taken on the samples
    // as they are and normalised once: the largest normalised sample is the normalised largest
    // sample (the smallest one where the scale is negative). Any other range normalises first.
    const bool monotonic = std::isfinite(norm.low) && std::isfinite(norm.scale) && norm.scale != 0.0;
#if defined(NORV_REDUCTION_AVX)
    // Asked once; the explicit init makes the answer right in a library loaded at run time too.
    static const bool has_avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    const bool avx = has_avx && width == reduction_width::widest;
#endif
    const bool vectors = width != reduction_width::scalar;
    const auto widen_stretch = [&](const double* s, std::size_t count, double& high, double& low) {
#if defined(NORV_REDUCTION_AVX)
        if (avx) {
            if (monotonic) {
                widen_by_run_avx<false>(s, count, norm, high, low);
            } else {
                widen_by_run_avx<true>(s, count, norm, high, low);
            }
            return;
        }
#endif
        if (monotonic) {
            widen_by_run<false>(s, count, norm, high, low, vectors);
        } else {
            widen_by_run<true>(s, count, norm, high, low, vectors);
        }
    };

    for (std::size_t i = 0; i < n;) {
        const std::size_t k = column_of(i);
        // The first index of a later column: estimated, then moved onto the exact boundary, so the
        // stretches are the ones column_of gives sample by sample.
        const double estimate = std::ceil(static_cast<double>(k + 1) / ratio);
        std::size_t end = estimate < static_cast<double>(n) ? static_cast<std::size_t>(estimate) : n;
        if (end <= i) end = i + 1;
        while (end > i + 1 && column_of(end - 1) > k) --end;
        while (end < n && column_of(end) <= k) ++end;

        // Each column is reached once and starts from its reset extent.
        double high = monotonic ? -std::numeric_limits<double>::infinity() : columns[k].high;
        double low = monotonic ? std::numeric_limits<double>::infinity() : columns[k].low;
        if (i < samples.first_count) {
            const std::size_t stop = end < samples.first_count ? end : samples.first_count;
            widen_stretch(samples.first + i, stop - i, high, low);
        }
        if (end > samples.first_count) {
            const std::size_t from = (i > samples.first_count ? i : samples.first_count) - samples.first_count;
            widen_stretch(samples.second + from, end - samples.first_count - from, high, low);
        }
        // -infinity and +infinity, a stretch without a number, normalise to themselves (or to each
        // other where the scale is negative, the order the column then wants).
        if (monotonic) {
            columns[k] = norm.scale > 0.0 ? ScopeColumn{norm(high), norm(low)} : ScopeColumn{norm(low), norm(high)};
        } else {
            columns[k] = ScopeColumn{high, low};
        }
        i = end;
    }
}

void reduce_columns_by_sample(const ScopeCapturer& capturer, std::size_t n, const std::vector<double>& range,
                              std::vector<ScopeColumn>& columns) {
    reset(columns);
    const normaliser norm{range};
    const double ratio = static_cast<double>(columns.size()) / static_cast<double>(n);

    // Every column gets at least one sample because there are never more columns than samples.
    // Sample i falls into column i * ratio, which never decreases with i: the column being filled
    // is kept in registers and written back when the next one starts.
    std::size_t current = 0;
    double high = columns.empty() ? 0.0 : columns[0].high;
    double low = columns.empty() ? 0.0 : columns[0].low;
    for (std::size_t i = 0; i < n; ++i) {
        const double value = norm(capturer.get(static_cast<std::int32_t>(i)));
        const auto k = static_cast<std::size_t>(static_cast<double>(i) * ratio);
        if (k != current) {
            columns[current] = ScopeColumn{high, low};
            current = k;
            high = columns[k].high;
            low = columns[k].low;
        }
        widen(value, high, low);
    }
    if (!columns.empty()) columns[current] = ScopeColumn{high, low};
}
