// Two threads through one block_fifo, element by element and in runs: every element arrives
// once, in order, intact.

#include "framework/block_fifo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using quaddle::mirt::block_fifo;

#ifdef NORV_UNDER_TSAN
constexpr std::uint64_t many = 2'000'000; // ThreadSanitizer runs an order of magnitude slower
#else
constexpr std::uint64_t many = 30'000'000;
#endif

// Two words that must always agree, so a torn or stale slot is caught.
struct stamped {
    std::uint64_t sequence = 0;
    std::uint64_t check = 0;
};
constexpr std::uint64_t check_of(std::uint64_t s) { return ~(s * 0x9e3779b97f4a7c15ull); }

struct stress_case {
    const char* name;
    std::uint64_t capacity;
    bool allocating; // producer uses enqueue (the ring grows) rather than spinning on try_enqueue
    std::uint64_t count;
    std::uint64_t producer_run = 1; // > 1: try_enqueue_run first, element by element if refused
    std::uint64_t consumer_run = 1; // > 1: try_dequeue_run of up to this many
};

void PrintTo(const stress_case& c, std::ostream* os) { *os << c.name; }

class BlockFifoStress : public testing::TestWithParam<stress_case> {};

TEST_P(BlockFifoStress, ConsumerSeesEveryElementOnceInOrder) {
    const stress_case c = GetParam();
    block_fifo<stamped> fifo(c.capacity);
    std::atomic<bool> producer_done{false};

    std::thread producer([&] {
        const auto put_one = [&](const stamped& e) {
            if (c.allocating) return fifo.enqueue(e); // out of memory: the consumer reports the gap
            while (!fifo.try_enqueue(e)) std::this_thread::yield();
            return true;
        };
        std::vector<stamped> run(c.producer_run);
        for (std::uint64_t s = 0; s < c.count;) {
            const std::uint64_t n = std::min(c.producer_run, c.count - s);
            for (std::uint64_t i = 0; i < n; ++i) run[i] = stamped{s + i, check_of(s + i)};
            if (n > 1 && fifo.try_enqueue_run(run.data(), n)) {
                s += n;
                continue;
            }
            bool stored = true;
            for (std::uint64_t i = 0; i < n && stored; ++i) stored = put_one(run[i]);
            if (!stored) break;
            s += n;
        }
        producer_done.store(true, std::memory_order_release);
    });

    std::uint64_t received = 0;
    std::uint64_t next_expected = 0;
    std::uint64_t misordered = 0;
    std::uint64_t torn = 0;
    std::uint64_t peek_mismatches = 0;
    std::vector<stamped> taken(c.consumer_run);
    for (std::uint64_t empty_polls = 0;;) {
        const bool finished = producer_done.load(std::memory_order_acquire);
        // Every so often look before taking: peek must show what the next take starts with.
        const stamped* seen = (received % 7 == 0) ? fifo.peek() : nullptr;
        const stamped looked = seen ? *seen : stamped{};
        const std::uint64_t n = c.consumer_run > 1 ? fifo.try_dequeue_run(taken.data(), c.consumer_run)
                                                   : (fifo.try_dequeue(taken[0]) ? 1 : 0);
        if (n == 0) {
            if (seen) ++peek_mismatches;
            if (finished) break;
            // Mostly poll hot, as a consumer sitting at the producer's heels does: that is where
            // the two sides meet at block ends.
            if (++empty_polls % 1024 == 0) std::this_thread::yield();
            continue;
        }
        if (seen && (looked.sequence != taken[0].sequence || looked.check != taken[0].check)) ++peek_mismatches;
        for (std::uint64_t i = 0; i < n; ++i) {
            const stamped& e = taken[i];
            if (e.sequence != next_expected) ++misordered;
            if (e.check != check_of(e.sequence)) ++torn;
            next_expected = e.sequence + 1;
        }
        received += n;
    }
    producer.join();

    EXPECT_EQ(received, c.count);
    EXPECT_EQ(misordered, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(peek_mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(TwoThreads, BlockFifoStress,
                         testing::Values(stress_case{"small_ring_spinning", 1024, false, many},
                                         stress_case{"single_block_spinning", 2, false, many / 10},
                                         stress_case{"growing_ring", 2, true, many / 10},
                                         stress_case{"transport_sized", 441000, true, many},
                                         // As the transport runs: blocks of 64 in, whole FIFO blocks out.
                                         stress_case{"small_ring_runs", 1024, false, many, 64, 512},
                                         stress_case{"single_block_runs", 100, false, many / 10, 64, 33},
                                         stress_case{"growing_ring_runs", 2, true, many / 10, 64, 100},
                                         stress_case{"transport_sized_runs", 441000, true, many, 64, 512},
                                         stress_case{"runs_in_elements_out", 1024, false, many / 10, 64, 1},
                                         stress_case{"elements_in_runs_out", 1024, false, many / 10, 1, 512}),
                         [](const testing::TestParamInfo<stress_case>& info) { return std::string(info.param.name); });

} // namespace
