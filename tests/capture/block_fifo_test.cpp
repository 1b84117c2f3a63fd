// Single-threaded behaviour of block_fifo: sizing, growth, order across block boundaries, peek,
// and the lifetime of the elements it holds.

#include "framework/block_fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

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

struct SizingCase {
    std::uint64_t capacity;
    std::uint64_t held;  // blocks x (slots - 1)
};

void PrintTo(const SizingCase& c, std::ostream* os) { *os << "capacity " << c.capacity; }

class BlockFifoSizing : public testing::TestWithParam<SizingCase> {};

TEST_P(BlockFifoSizing, HoldsWhatItsBlocksHoldWithoutAllocating) {
    const SizingCase c = GetParam();
    block_fifo<std::uint64_t> fifo(c.capacity);
    EXPECT_EQ(fill_without_allocating(fifo), c.held);
    EXPECT_GE(c.held, c.capacity);
    EXPECT_EQ(expect_sequence(fifo), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Capacities, BlockFifoSizing,
    testing::Values(SizingCase{0, 0},         // one block of 1 slot
                    SizingCase{1, 1},         // one block of 2
                    SizingCase{2, 3},         // one block of 4
                    SizingCase{3, 3},         // one block of 4
                    SizingCase{4, 7},         // one block of 8
                    SizingCase{1023, 1023},   // one block of 1024
                    SizingCase{1024, 2044},   // four blocks of 512
                    SizingCase{441000, 442015}),  // 865 blocks of 512
    [](const testing::TestParamInfo<SizingCase>& info) {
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

struct WalkCase {
    std::uint64_t capacity;
    std::uint64_t lag;  // elements kept queued while walking
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << "capacity " << c.capacity << ", lag " << c.lag; }

class BlockFifoBoundaryWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(BlockFifoBoundaryWalk, AlternatingNeverLosesOrRepeats) {
    const WalkCase c = GetParam();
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
                         testing::Values(WalkCase{2, 0}, WalkCase{2, 1}, WalkCase{2, 2},
                                         WalkCase{1024, 0}, WalkCase{1024, 1}, WalkCase{1024, 510},
                                         WalkCase{1024, 511}, WalkCase{1024, 512}, WalkCase{1024, 1022}),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return "capacity_" + std::to_string(info.param.capacity) + "_lag_" +
                                    std::to_string(info.param.lag);
                         });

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
struct Tracked {
    static inline std::multiset<const Tracked*> alive;
    static inline int bad_destructions = 0;

    int value;
    explicit Tracked(int v) : value(v) { alive.insert(this); }
    Tracked(const Tracked& other) : value(other.value) { alive.insert(this); }
    Tracked(Tracked&& other) noexcept : value(other.value) {
        other.value = -1;
        alive.insert(this);
    }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&& other) noexcept {
        value = other.value;
        other.value = -1;
        return *this;
    }
    ~Tracked() {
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
        Tracked::alive.clear();
        Tracked::bad_destructions = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(Tracked::alive.empty()) << Tracked::alive.size() << " elements never destroyed";
        EXPECT_EQ(Tracked::bad_destructions, 0);
    }
};

TEST_F(BlockFifoLifetime, ElementsLeftInTheQueueAreDestroyedOnceWithIt) {
    {
        block_fifo<Tracked> fifo(2);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(fifo.enqueue(Tracked(i)));  // several grown blocks
        Tracked out(0);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(fifo.try_dequeue(out));
            EXPECT_EQ(out.value, i);
        }
        EXPECT_EQ(Tracked::alive.size(), 35u + 1u);  // queued ones plus `out`
    }
}

TEST_F(BlockFifoLifetime, MovedOutElementsAreDestroyedOnce) {
    block_fifo<Tracked> fifo(1024);
    const Tracked original(3);
    ASSERT_TRUE(fifo.try_enqueue(original));  // copied in
    Tracked out(0);
    ASSERT_TRUE(fifo.try_dequeue(out));
    EXPECT_EQ(out.value, 3);
    EXPECT_EQ(Tracked::alive.size(), 2u);  // the slot's element is gone
}

TEST_F(BlockFifoLifetime, DestructionAfterPeekingIntoTheNextBlock) {
    block_fifo<Tracked> fifo(2);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(fifo.enqueue(Tracked(i)));
    Tracked out(0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fifo.try_dequeue(out));
    ASSERT_NE(fifo.peek(), nullptr);  // the consumer's block is now empty; the rest is ahead
    EXPECT_EQ(fifo.peek()->value, 3);
}

}  // namespace
