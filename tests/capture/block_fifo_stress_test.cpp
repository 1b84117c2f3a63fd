// Two threads through one block_fifo: every element arrives once, in order, intact.

#include "framework/block_fifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

namespace {

using quaddle::mirt::block_fifo;

#ifdef NORV_UNDER_TSAN
constexpr std::uint64_t many = 2'000'000;  // ThreadSanitizer runs an order of magnitude slower
#else
constexpr std::uint64_t many = 30'000'000;
#endif

// Two words that must always agree, so a torn or stale slot is caught.
struct Stamped {
    std::uint64_t sequence = 0;
    std::uint64_t check = 0;
};
constexpr std::uint64_t check_of(std::uint64_t s) { return ~(s * 0x9e3779b97f4a7c15ull); }

struct StressCase {
    const char* name;
    std::uint64_t capacity;
    bool allocating;  // producer uses enqueue (the ring grows) rather than spinning on try_enqueue
    std::uint64_t count;
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

class BlockFifoStress : public testing::TestWithParam<StressCase> {};

TEST_P(BlockFifoStress, ConsumerSeesEveryElementOnceInOrder) {
    const StressCase c = GetParam();
    block_fifo<Stamped> fifo(c.capacity);
    std::atomic<bool> producer_done{false};

    std::thread producer([&] {
        for (std::uint64_t s = 0; s < c.count; ++s) {
            const Stamped e{s, check_of(s)};
            if (c.allocating) {
                if (!fifo.enqueue(e)) break;  // out of memory: the consumer reports the gap
            } else {
                while (!fifo.try_enqueue(e)) std::this_thread::yield();
            }
        }
        producer_done.store(true, std::memory_order_release);
    });

    std::uint64_t received = 0;
    std::uint64_t next_expected = 0;
    std::uint64_t misordered = 0;
    std::uint64_t torn = 0;
    std::uint64_t peek_mismatches = 0;
    for (std::uint64_t empty_polls = 0;;) {
        const bool finished = producer_done.load(std::memory_order_acquire);
        // Every so often look before taking: peek must show what try_dequeue then returns.
        const Stamped* seen = (received % 7 == 0) ? fifo.peek() : nullptr;
        const Stamped looked = seen ? *seen : Stamped{};
        Stamped e;
        if (!fifo.try_dequeue(e)) {
            if (seen) ++peek_mismatches;
            if (finished) break;
            // Mostly poll hot, as a consumer sitting at the producer's heels does: that is where
            // the two sides meet at block ends.
            if (++empty_polls % 1024 == 0) std::this_thread::yield();
            continue;
        }
        if (seen && (looked.sequence != e.sequence || looked.check != e.check)) ++peek_mismatches;
        if (e.sequence != next_expected) ++misordered;
        if (e.check != check_of(e.sequence)) ++torn;
        next_expected = e.sequence + 1;
        ++received;
    }
    producer.join();

    EXPECT_EQ(received, c.count);
    EXPECT_EQ(misordered, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(peek_mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    TwoThreads, BlockFifoStress,
    testing::Values(StressCase{"small_ring_spinning", 1024, false, many},
                    StressCase{"single_block_spinning", 2, false, many / 10},
                    StressCase{"growing_ring", 2, true, many / 10},
                    StressCase{"transport_sized", 441000, true, many}),
    [](const testing::TestParamInfo<StressCase>& info) { return std::string(info.param.name); });

}  // namespace
