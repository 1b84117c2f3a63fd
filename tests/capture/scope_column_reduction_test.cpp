// The trace's reduction read straight from the capture's runs gives the very columns of the
// reduction through one get() per sample, whatever the signal, the ring's position, the column
// count, the range and the number of doubles compared at a time.

#include "source/projects/norv.scope_tilde/scope_column_reduction.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"
#include "tests/capture/test_scope.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// What get() shows, in order.
std::vector<double> shown_by_get(const ScopeCapturer& c) {
    std::vector<double> out;
    for (std::uint64_t i = 0; i < c.size(); ++i) out.push_back(c.get(static_cast<std::int32_t>(i)));
    return out;
}

// What the runs hold, in order.
std::vector<double> shown_by_runs(const ScopeCapturer& c) {
    const shown_runs runs = c.shown_samples();
    std::vector<double> out(runs.first, runs.first + runs.first_count);
    out.insert(out.end(), runs.second, runs.second + runs.second_count);
    return out;
}

// Equal as values, NaN equal to NaN (the columns of both reductions must agree sample for sample).
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct signal {
    const char* name;
    std::function<double(std::uint64_t)> at;
};

const signal signals[] = {
    {"sine", [](std::uint64_t i) { return std::sin(0.0123 * static_cast<double>(i)); }},
    {"noise",
     [](std::uint64_t i) {
         const std::uint64_t n = i * 6364136223846793005u + 1442695040888963407u;
         return static_cast<double>(n >> 11) / 4503599627370496.0 * 4.0 - 2.0; // beyond the range too
     }},
    {"NaN now and then", [](std::uint64_t i) { return i % 7 == 3 ? nan : std::cos(0.05 * static_cast<double>(i)); }},
    {"NaN stretches", [](std::uint64_t i) { return (i / 500) % 3 == 1 ? nan : 0.25; }},
    {"infinities", [](std::uint64_t i) { return i % 11 == 0   ? inf
                                                : i % 13 == 0 ? -inf
                                                              : 0.5; }},
    {"signed zeros", [](std::uint64_t i) { return i % 2 == 0 ? 0.0 : -0.0; }},
    {"constant", [](std::uint64_t) { return -0.75; }},
};

const std::vector<double> ranges[] = {{-1, 1}, {1, -1}, {0, 0}, {-inf, 1}, {0, 1e-300}, {nan, 1}};

TEST(ColumnReduction, RunsGiveTheColumnsOfTheReductionThroughGet) {
    TestScope scope;
    for (const signal& sig : signals) {
        // Lengths below, at and above the box's width; pushes that leave the ring's newest sample
        // anywhere, an empty ring's start included.
        for (const std::uint64_t length : {1u, 7u, 184u, 4410u, 44100u}) {
            for (const std::uint64_t pushed : {std::uint64_t{0}, length / 3, length, length * 2 + 5}) {
                ScopeHistoryCapturer history{&scope};
                history.resize(length);
                for (std::uint64_t i = 0; i < pushed; ++i) history.process(sig.at(i), 0.0);
                ASSERT_EQ(shown_by_runs(history).size(), length);
                // 104 and 136 columns of 184 samples: widths whose estimated column ends land
                // past and short of the exact ones, which the reduction must move back and forth.
                for (const std::size_t width :
                     {std::size_t{1}, std::size_t{104}, std::size_t{136}, std::size_t{183}, std::size_t{184}}) {
                    if (width > length) continue;
                    for (const std::vector<double>& range : ranges) {
                        SCOPED_TRACE(std::string(sig.name) + ", length " + std::to_string(length) + ", pushed " +
                                     std::to_string(pushed) + ", width " + std::to_string(width) + ", range " +
                                     std::to_string(range[0]) + " " + std::to_string(range[1]));
                        std::vector<ScopeColumn> by_get(width);
                        reduce_columns_by_sample(history, length, range, by_get);
                        for (const reduction_width w :
                             {reduction_width::widest, reduction_width::sse2, reduction_width::scalar}) {
                            std::vector<ScopeColumn> by_runs(width);
                            reduce_columns(history.shown_samples(), range, by_runs, w);
                            for (std::size_t k = 0; k < width; ++k) {
                                ASSERT_TRUE(same(by_runs[k].high, by_get[k].high))
                                    << "width " << static_cast<int>(w) << ", column " << k << ": " << by_runs[k].high
                                    << " against " << by_get[k].high;
                                ASSERT_TRUE(same(by_runs[k].low, by_get[k].low))
                                    << "width " << static_cast<int>(w) << ", column " << k << ": " << by_runs[k].low
                                    << " against " << by_get[k].low;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ColumnReduction, EachStrategyOffersTheSamplesGetShows) {
    TestScope scope;
    ScopeHistoryCapturer history{&scope};
    EXPECT_EQ(history.shown_samples().size(), 0u); // never sized
    history.resize(5);
    EXPECT_EQ(shown_by_runs(history), shown_by_get(history)); // nothing pushed yet
    for (double v : {1, 2, 3, 4, 5, 6, 7}) {
        history.process(v, 0.0);
        EXPECT_EQ(shown_by_runs(history), shown_by_get(history)) << "after " << v;
    }
    history.resize(3); // the newest sample's place wraps into the shorter ring
    EXPECT_EQ(shown_by_runs(history), shown_by_get(history));

    ScopeTriggerCapturer trigger{&scope};
    trigger.resize(3);
    for (double v : {1, 2, 3, 4, 5}) trigger.process(v, v == 2 ? 1.0 : -1.0);
    EXPECT_EQ(shown_by_runs(trigger), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(shown_by_runs(trigger), shown_by_get(trigger));
}

} // namespace
