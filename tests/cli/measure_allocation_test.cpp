#include "tests/support/replaced_operator_new.h"
#include "zelk/cli/run/measure.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <numbers>
#include <string>
#include <vector>

// Every allocation through operator new in this program, counted: a search of as many samples
// as the one before makes none.
namespace {
std::atomic<long> allocations{0};
}

void* replaced_operator_new::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return system_allocate(bytes, alignment);
}

void replaced_operator_new::release(void* block) noexcept { std::free(block); }

namespace zelk::cli {
namespace {

// The live window searches a screen's samples once a second, on its main thread: a tone, a
// pulse train whose harmonics are as strong as each other, and noise take the search's three
// ways through.
TEST(MeasureAllocations, ASecondSearchOfTheSameLengthAllocatesNothing) {
    struct search_case {
        const char* name;
        double (*sample)(size_t i);
    };
    const search_case cases[] = {
        {"tone", [](size_t i) { return std::sin(2 * std::numbers::pi * 880.0 * static_cast<double>(i) / 48000); }},
        {"pulse train", [](size_t i) { return i % 240 == 0 ? 1.0 : 0.0; }},
        {"noise", [](size_t i) { return std::sin(static_cast<double>(i * i % 7919)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> samples(44100);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = c.sample(i);
        (void)estimate_fundamental(samples, 48000);
        const long before = allocations.load();
        (void)estimate_fundamental(samples, 48000);
        EXPECT_EQ(allocations.load() - before, 0);
    }
}

} // namespace
} // namespace zelk::cli
