// Single-threaded behaviour of block_fifo: sizing, growth, order across block boundaries, runs,
// peek, and the lifetime of the elements it holds.

#include "framework/block_fifo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using quaddle::mirt::block_fifo;

// How many elements try_enqueue accepts before the first refusal.
std::uint64_t fill_without_allocating(block_fifo<std::uint64_t>& fifo, std::uint64_t first = 0) {
    std::uint64_t n = 0;
    while (fifo.try_enqueue(first + n)) ++n;
    return n;
}

// Dequeues everything, expecting first, first + 1, ... ; returns how many came out.
std::uint64_t expect_sequence(block_fifo<std::uint64_t>& fifo, std::uint64_t first = 0) {
    std::uint64_t n = 0;
    std::uint64_t out = 0;
    while (fifo.try_dequeue(out)) {
        if (out != first + n) {
            ADD_FAILURE() << "element " << n << " is " << out << ", expected " << first + n;
            return n;
        }
        ++n;
    }
    return n;
}

struct sizing_case {
    std::uint64_t capacity;
    std::uint64_t held; // blocks x (slots - 1)
};

void PrintTo(const sizing_case& c, std::ostream* os) { *os << "capacity " << c.capacity; }

class BlockFifoSizing : public testing::TestWithParam<sizing_case> {};

TEST_P(BlockFifoSizing, HoldsWhatItsBlocksHoldWithoutAllocating) {
    const sizing_case c = GetParam();
    block_fifo<std::uint64_t> fifo(c.capacity);
    EXPECT_EQ(fill_without_allocating(fifo), c.held);
    EXPECT_GE(c.held, c.capacity);
    EXPECT_EQ(expect_sequence(fifo), c.held);
}

INSTANTIATE_TEST_SUITE_P(Capacities, BlockFifoSizing,
                         testing::Values(sizing_case{0, 0},            // one block of 1 slot
                                         sizing_case{1, 1},            // one block of 2
                                         sizing_case{2, 3},            // one block of 4
                                         sizing_case{3, 3},            // one block of 4
                                         sizing_case{4, 7},            // one block of 8
                                         sizing_case{1023, 1023},      // one block of 1024
                                         sizing_case{1024, 2044},      // four blocks of 512
                                         sizing_case{441000, 442015}), // 865 blocks of 512
                         [](const testing::TestParamInfo<sizing_case>& info) {
                             return "capacity_" + std::to_string(info.param.capacity);
                         });

TEST(BlockFifo, CapacityTwoRefusesTheFourthWithoutAllocatingButEnqueueGrows) {
    block_fifo<std::uint64_t> fifo(2);
    EXPECT_TRUE(fifo.try_enqueue(0));
    EXPECT_TRUE(fifo.try_enqueue(1));
    EXPECT_TRUE(fifo.try_enqueue(2));
    EXPECT_FALSE(fifo.try_enqueue(3));
    EXPECT_TRUE(fifo.enqueue(3));
    EXPECT_EQ(expect_sequence(fifo), 4u);
}

TEST(BlockFifo, GrowthDoublesUpTo512SlotsThenStays) {
    block_fifo<std::uint64_t> fifo(2);
    std::uint64_t next = fill_without_allocating(fifo);
    ASSERT_EQ(next, 3u);
    // Each enqueue on a full ring adds one block; the new block then takes slots - 1 elements,
    // one of them the element that made it.
    for (const std::uint64_t slots : {8, 16, 32, 64, 128, 256, 512, 512, 512}) {
        ASSERT_TRUE(fifo.enqueue(next++));
        const std::uint64_t more = fill_without_allocating(fifo, next);
        EXPECT_EQ(more, slots - 2) << "block of " << slots << " slots expected";
        next += more;
    }
    EXPECT_EQ(expect_sequence(fifo), next);
}

TEST(BlockFifo, GrowthWhileTheConsumerIsMidRingKeepsOrder) {
    // Four blocks of 512. With the consumer inside the second block, the new blocks must go right
    // after the write block (the first block, reached by wrapping), not at the end of the chain.
    block_fifo<std::uint64_t> fifo(1024);
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    for (; in < 700; ++in) ASSERT_TRUE(fifo.try_enqueue(in));
    for (std::uint64_t v = 0; out < 600; ++out) {
        ASSERT_TRUE(fifo.try_dequeue(v));
        ASSERT_EQ(v, out);
    }
    // The second block still holds 100, so it takes 411 more; then blocks 3, 4 and 1 fill up.
    const std::uint64_t more = fill_without_allocating(fifo, in);
    EXPECT_EQ(more, 411u + 3 * 511u);
    in += more;
    for (std::uint64_t end = in + 3000; in < end; ++in) ASSERT_TRUE(fifo.enqueue(in));
    EXPECT_EQ(expect_sequence(fifo, out), in - out);
}

struct walk_case {
    std::uint64_t capacity;
    std::uint64_t lag; // elements kept queued while walking
};

void PrintTo(const walk_case& c, std::ostream* os) { *os << "capacity " << c.capacity << ", lag " << c.lag; }

class BlockFifoBoundaryWalk : public testing::TestWithParam<walk_case> {};

TEST_P(BlockFifoBoundaryWalk, AlternatingNeverLosesOrRepeats) {
    const walk_case c = GetParam();
    block_fifo<std::uint64_t> fifo(c.capacity);
    std::uint64_t in = 0;
    for (; in < c.lag; ++in) ASSERT_TRUE(fifo.try_enqueue(in));
    // Well within the ring, so try_enqueue must keep finding room as the two sides go round.
    for (std::uint64_t out = 0; out < 5000; ++out) {
        ASSERT_TRUE(fifo.try_enqueue(in++)) << "at " << out;
        const std::uint64_t* oldest = fifo.peek();
        ASSERT_NE(oldest, nullptr);
        EXPECT_EQ(*oldest, out);
        std::uint64_t v = 0;
        ASSERT_TRUE(fifo.try_dequeue(v));
        ASSERT_EQ(v, out);
    }
    EXPECT_EQ(expect_sequence(fifo, 5000), c.lag);
    EXPECT_EQ(fifo.peek(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lags, BlockFifoBoundaryWalk,
                         testing::Values(walk_case{2, 0}, walk_case{2, 1}, walk_case{2, 2}, walk_case{1024, 0},
                                         walk_case{1024, 1}, walk_case{1024, 510}, walk_case{1024, 511},
                                         walk_case{1024, 512}, walk_case{1024, 1022}),
                         [](const testing::TestParamInfo<walk_case>& info) {
                             return "capacity_" + std::to_string(info.param.capacity) + "_lag_" +
                                    std::to_string(info.param.lag);
                         });

// Runs: try_enqueue_run stores a whole run in the write block or nothing; try_dequeue_run takes
// what the oldest block holds, up to its limit.

// The elements first..first+count-1.
std::vector<std::uint64_t> iota_run(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> out(count);
    for (std::uint64_t i = 0; i < count; ++i) out[i] = first + i;
    return out;
}

// Everything try_dequeue_run hands out, `max` at a time.
std::vector<std::uint64_t> drain_in_runs(block_fifo<std::uint64_t>& fifo, std::uint64_t max) {
    std::vector<std::uint64_t> out;
    std::vector<std::uint64_t> run(max);
    while (const std::uint64_t n = fifo.try_dequeue_run(run.data(), max)) {
        EXPECT_LE(n, max);
        out.insert(out.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

struct run_mix_case {
    const char* name;
    std::uint64_t capacity;
    std::uint64_t producer_run;
    std::uint64_t consumer_run;
    std::uint64_t lag; // elements kept queued while the two sides go round
};

void PrintTo(const run_mix_case& c, std::ostream* os) { *os << c.name; }

class BlockFifoRunMix : public testing::TestWithParam<run_mix_case> {};

// The producer alternates a run (element by element with enqueue when the run is refused, as the
// transport does) with one enqueue; the consumer alternates a run with one try_dequeue. Many times
// round the ring, through block ends, wraps inside blocks and growth.
TEST_P(BlockFifoRunMix, KeepsOrderAndCount) {
    const run_mix_case c = GetParam();
    constexpr std::uint64_t total = 40000;
    block_fifo<std::uint64_t> fifo(c.capacity);
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::uint64_t runs_accepted = 0;
    std::uint64_t runs_refused = 0;
    std::vector<std::uint64_t> taken(c.consumer_run);
    bool consumer_single = false;
    while (out < total) {
        while (in < total && in - out <= c.lag) {
            const std::uint64_t n = std::min(c.producer_run, total - in);
            const std::vector<std::uint64_t> run = iota_run(in, n);
            if (fifo.try_enqueue_run(run.data(), n)) {
                ++runs_accepted;
            } else {
                ++runs_refused;
                for (const std::uint64_t v : run) ASSERT_TRUE(fifo.enqueue(v));
            }
            in += n;
            if (in < total) {
                ASSERT_TRUE(fifo.enqueue(in++));
            }
        }
        consumer_single = !consumer_single;
        if (consumer_single) {
            std::uint64_t v = 0;
            ASSERT_TRUE(fifo.try_dequeue(v));
            ASSERT_EQ(v, out++);
            continue;
        }
        const std::uint64_t n = fifo.try_dequeue_run(taken.data(), c.consumer_run);
        ASSERT_GE(n, 1u) << "at " << out;
        ASSERT_LE(n, c.consumer_run);
        for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(taken[i], out++);
    }
    std::uint64_t v = 0;
    EXPECT_FALSE(fifo.try_dequeue(v));
    EXPECT_GT(runs_accepted, 0u);
    EXPECT_GT(runs_refused, 0u); // block ends were met
}

INSTANTIATE_TEST_SUITE_P(Runs, BlockFifoRunMix,
                         // A block's indices wrap inside it, so the producer meets a block end only with enough queued.
                         testing::Values(run_mix_case{"one_block_of_4", 2, 2, 2, 2},
                                         run_mix_case{"one_block_of_128", 100, 50, 7, 90},
                                         run_mix_case{"blocks_of_512_transport_like", 1024, 64, 512, 600},
                                         run_mix_case{"blocks_of_512_consumer_a_block_behind", 1024, 64, 100, 700},
                                         run_mix_case{"whole_block_runs", 1024, 511, 511, 1},
                                         run_mix_case{"growing_ring", 2, 64, 300, 5000}),
                         [](const testing::TestParamInfo<run_mix_case>& info) { return std::string(info.param.name); });

TEST(BlockFifoRun, ThatDoesNotFitTheWriteBlockIsRefusedAndChangesNothing) {
    // Capacity 4: one block of 8 slots, so 7 elements.
    block_fifo<std::uint64_t> fifo(4);
    const std::vector<std::uint64_t> run = iota_run(100, 8);
    for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(fifo.try_enqueue(i));
    EXPECT_EQ(fifo.write_room(3), 2u);
    EXPECT_FALSE(fifo.try_enqueue_run(run.data(), 3));
    EXPECT_FALSE(fifo.try_enqueue_run(run.data(), 8)); // more than any block holds
    EXPECT_TRUE(fifo.try_enqueue_run(run.data(), 2));
    EXPECT_EQ(fifo.write_room(1), 0u);
    EXPECT_FALSE(fifo.try_enqueue_run(run.data(), 1));
    EXPECT_EQ(drain_in_runs(fifo, 16), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 100, 101}));
}

TEST(BlockFifoRun, NeverMovesOnToTheNextBlock) {
    // Four blocks of 512. With the first block full, a run is refused although the next block is
    // empty; a single enqueue moves on, and runs then fit there.
    block_fifo<std::uint64_t> fifo(1024);
    const std::vector<std::uint64_t> first = iota_run(0, 511);
    ASSERT_TRUE(fifo.try_enqueue_run(first.data(), 511));
    const std::vector<std::uint64_t> next = iota_run(511, 11);
    EXPECT_FALSE(fifo.try_enqueue_run(next.data(), 1));
    ASSERT_TRUE(fifo.try_enqueue(next[0]));
    EXPECT_EQ(fifo.write_room(10), 510u);
    ASSERT_TRUE(fifo.try_enqueue_run(next.data() + 1, 10));
    EXPECT_EQ(drain_in_runs(fifo, 512), iota_run(0, 522));
}

TEST(BlockFifoRun, WrapsInsideTheBlockBothWays) {
    // One block of 8 slots, both indices at 6: a run of 5 fills slots 6, 7, 0, 1, 2 and comes out
    // as one run.
    block_fifo<std::uint64_t> fifo(4);
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(fifo.try_enqueue(i));
        ASSERT_TRUE(fifo.try_dequeue(v));
    }
    const std::vector<std::uint64_t> run = iota_run(10, 7);
    ASSERT_TRUE(fifo.try_enqueue_run(run.data(), 5));
    std::vector<std::uint64_t> out(8);
    ASSERT_EQ(fifo.try_dequeue_run(out.data(), 8), 5u);
    out.resize(5);
    EXPECT_EQ(out, iota_run(10, 5));
    // Now at 3: the whole block's worth, wrapping, goes in and out again.
    ASSERT_TRUE(fifo.try_enqueue_run(run.data(), 7));
    EXPECT_EQ(drain_in_runs(fifo, 8), run);
}

TEST(BlockFifoRun, DequeueTakesOneBlockAtATimeAndRespectsItsLimit) {
    block_fifo<std::uint64_t> fifo(1024);
    std::uint64_t out[600] = {};
    EXPECT_EQ(fifo.try_dequeue_run(out, 600), 0u); // empty
    for (std::uint64_t i = 0; i < 600; ++i) ASSERT_TRUE(fifo.try_enqueue(i));
    EXPECT_EQ(fifo.try_dequeue_run(out, 0), 0u);
    ASSERT_EQ(fifo.try_dequeue_run(out, 10), 10u);
    EXPECT_EQ(out[9], 9u);
    ASSERT_EQ(fifo.try_dequeue_run(out, 600), 501u); // the rest of the first block
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[500], 510u);
    ASSERT_NE(fifo.peek(), nullptr);
    EXPECT_EQ(*fifo.peek(), 511u);
    ASSERT_EQ(fifo.try_dequeue_run(out, 600), 89u); // on into the second block
    EXPECT_EQ(out[0], 511u);
    EXPECT_EQ(out[88], 599u);
    EXPECT_EQ(fifo.try_dequeue_run(out, 600), 0u);
}

// A consumer that keeps up, with bursts of a few blocks: the ring holds only the blocks the
// deepest burst needed, and the producer goes round them instead of walking on into the rest of
// the reserve (whose pages would then become resident one burst at a time).
TEST(BlockFifo, BurstsGoRoundTheBlocksTheDeepestOneNeeded) {
    block_fifo<std::uint64_t> fifo(441000); // 865 reserved blocks of 512 slots
    std::set<std::uintptr_t> blocks;        // where each burst's oldest element lay, by 4 KiB
    std::uint64_t next = 0, expected = 0, out = 0;
    for (int burst = 0; burst < 2000; ++burst) {
        const std::uint64_t size = burst == 7 ? 2000 : 700; // one deeper burst, early on
        for (std::uint64_t i = 0; i < size; ++i) ASSERT_TRUE(fifo.try_enqueue(next++));
        for (std::uint64_t i = 0; i < size; ++i) {
            if (i % 256 == 0) blocks.insert(reinterpret_cast<std::uintptr_t>(fifo.peek()) >> 12);
            ASSERT_TRUE(fifo.try_dequeue(out));
            ASSERT_EQ(out, expected++);
        }
    }
    // The deepest burst needed five blocks; 2000 bursts of 700 pass through 2,700 blocks' worth.
    EXPECT_LE(blocks.size(), 12u);
}

TEST(BlockFifo, PeekShowsTheOldestWithoutTakingIt) {
    block_fifo<std::uint64_t> fifo(2);
    EXPECT_EQ(fifo.peek(), nullptr);
    ASSERT_TRUE(fifo.try_enqueue(7));
    ASSERT_TRUE(fifo.try_enqueue(8));
    ASSERT_NE(fifo.peek(), nullptr);
    EXPECT_EQ(*fifo.peek(), 7u);
    EXPECT_EQ(*fifo.peek(), 7u);
    std::uint64_t v = 0;
    ASSERT_TRUE(fifo.try_dequeue(v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(*fifo.peek(), 8u);
    ASSERT_TRUE(fifo.try_dequeue(v));
    EXPECT_EQ(fifo.peek(), nullptr);
    EXPECT_FALSE(fifo.try_dequeue(v));
}

TEST(BlockFifo, PeekLooksIntoTheNextBlockWithoutLeavingTheCurrentOne) {
    // One block of 4 (3 elements), then a grown block of 8.
    block_fifo<std::uint64_t> fifo(2);
    for (std::uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(fifo.enqueue(i));
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(fifo.try_dequeue(v));
    ASSERT_NE(fifo.peek(), nullptr);
    EXPECT_EQ(*fifo.peek(), 3u);
    EXPECT_EQ(*fifo.peek(), 3u);
    EXPECT_EQ(expect_sequence(fifo, 3), 2u);
}

// Records which objects are alive, to catch an element destroyed twice or never.
struct tracked {
    static inline std::multiset<const tracked*> alive;
    static inline int bad_destructions = 0;

    int value;
    explicit tracked(int v) : value(v) { alive.insert(this); }
    tracked(const tracked& other) : value(other.value) { alive.insert(this); }
    tracked(tracked&& other) noexcept : value(other.value) {
        other.value = -1;
        alive.insert(this);
    }
    tracked& operator=(const tracked&) = default;
    tracked& operator=(tracked&& other) noexcept {
        value = other.value;
        other.value = -1;
        return *this;
    }
    ~tracked() {
        const auto it = alive.find(this);
        if (it == alive.end()) {
            ++bad_destructions;
        } else {
            alive.erase(it);
        }
    }
};

class BlockFifoLifetime : public testing::Test {
protected:
    void SetUp() override {
        tracked::alive.clear();
        tracked::bad_destructions = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(tracked::alive.empty()) << tracked::alive.size() << " elements never destroyed";
        EXPECT_EQ(tracked::bad_destructions, 0);
    }
};

TEST_F(BlockFifoLifetime, ElementsLeftInTheQueueAreDestroyedOnceWithIt) {
    {
        block_fifo<tracked> fifo(2);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(fifo.enqueue(tracked(i))); // several grown blocks
        tracked out(0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(fifo.try_dequeue(out));
            EXPECT_EQ(out.value, i);
        }
        EXPECT_EQ(tracked::alive.size(), 35u + 1u); // queued ones plus `out`
    }
}

TEST_F(BlockFifoLifetime, ElementsLeftInAPartlyReachedRingAreDestroyedOnceWithIt) {
    // Eleven blocks reserved, the producer has reached three of them, the consumer is in the second.
    {
        block_fifo<tracked> fifo(5000);
        for (int i = 0; i < 1500; ++i) ASSERT_TRUE(fifo.try_enqueue(tracked(i)));
        tracked out(0);
        for (int i = 0; i < 600; ++i) ASSERT_TRUE(fifo.try_dequeue(out));
        EXPECT_EQ(out.value, 599);
        EXPECT_EQ(tracked::alive.size(), 900u + 1u);
    }
}

TEST_F(BlockFifoLifetime, MovedOutElementsAreDestroyedOnce) {
    block_fifo<tracked> fifo(1024);
    const tracked original(3);
    ASSERT_TRUE(fifo.try_enqueue(original)); // copied in
    tracked out(0);
    ASSERT_TRUE(fifo.try_dequeue(out));
    EXPECT_EQ(out.value, 3);
    EXPECT_EQ(tracked::alive.size(), 2u); // the slot's element is gone
}

TEST_F(BlockFifoLifetime, DestructionAfterPeekingIntoTheNextBlock) {
    block_fifo<tracked> fifo(2);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(fifo.enqueue(tracked(i)));
    tracked out(0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fifo.try_dequeue(out));
    ASSERT_NE(fifo.peek(), nullptr); // the consumer's block is now empty; the rest is ahead
    EXPECT_EQ(fifo.peek()->value, 3);
}

} // namespace
