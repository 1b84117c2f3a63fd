// Block allocation failing on demand: the FIFO refuses cleanly, and the transport keeps every
// queued value paired with the trigger value of its own frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "framework/block_fifo.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "test_scope.h"

namespace {

// Non-throwing allocations (the FIFO's only kind) succeed `allow` more times, then fail while
// `failing` is set; every request is counted.
struct NothrowAllocations {
    bool failing = false;
    std::int64_t allow = 0;
    std::int64_t requests = 0;
};
NothrowAllocations nothrow_allocations;

// Fails from the next non-throwing allocation on, after letting `allow` of them through.
void fail_after(std::int64_t allow) {
    nothrow_allocations.failing = true;
    nothrow_allocations.allow = allow;
}
void stop_failing() { nothrow_allocations.failing = false; }

}  // namespace

// Replaces the global non-throwing form. It hands out memory of the ordinary form, so the ordinary
// operator delete (and a sanitizer's bookkeeping) stay matched.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++nothrow_allocations.requests;
    if (nothrow_allocations.failing && nothrow_allocations.allow-- <= 0) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using quaddle::mirt::block_fifo;

class AllocationFailure : public testing::Test {
protected:
    void TearDown() override { stop_failing(); }
};

TEST_F(AllocationFailure, ConstructionThrowsAndReleasesWhatItHad) {
    fail_after(100);  // part of the 865 blocks
    EXPECT_THROW(block_fifo<double>{441000}, std::bad_alloc);
    fail_after(0);
    EXPECT_THROW(block_fifo<double>{2}, std::bad_alloc);
}

TEST_F(AllocationFailure, EnqueueRefusesWithoutStoringAndRecovers) {
    block_fifo<std::uint64_t> fifo(2);
    for (std::uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(fifo.enqueue(i));
    fail_after(0);
    EXPECT_FALSE(fifo.enqueue(3));
    stop_failing();
    EXPECT_TRUE(fifo.enqueue(4));
    std::vector<std::uint64_t> out;
    for (std::uint64_t v = 0; fifo.try_dequeue(v);) out.push_back(v);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{0, 1, 2, 4}));
}

// Frames fill both FIFOs of a scope exactly, without a single allocation.
std::uint64_t fill_scope(TestScope& scope) {
    const std::int64_t before = nothrow_allocations.requests;
    const std::uint64_t preallocated = 865 * 511;
    for (std::uint64_t i = 0; i < preallocated; ++i) scope.push(static_cast<double>(i), trigger_of(i));
    EXPECT_EQ(nothrow_allocations.requests, before) << "the preallocated ring allocated";
    return preallocated;
}

class TransportAllocationFailure : public AllocationFailure {
protected:
    TestScope scope;
    RecordingCapturer& recorder = record_pairs(scope);

    void push(std::uint64_t i) { scope.push(static_cast<double>(i), trigger_of(i)); }
    // Frames first..first+63 in one push_block call, as the perform routine queues them.
    void push_block(std::uint64_t first) {
        double values[64];
        double triggers[64];
        for (std::uint64_t k = 0; k < 64; ++k) {
            values[k] = static_cast<double>(first + k);
            triggers[k] = trigger_of(first + k);
        }
        scope.push_block(values, triggers, 64);
    }
    void expect_drained(const std::vector<std::uint64_t>& tail, std::uint64_t full) {
        scope.drain();
        ASSERT_EQ(recorder.pairs.size(), full + tail.size());
        for (std::uint64_t i = 0; i < full; ++i) {
            ASSERT_EQ(recorder.pairs[i], std::make_pair(static_cast<double>(i), trigger_of(i)));
        }
        for (std::size_t k = 0; k < tail.size(); ++k) {
            const std::uint64_t i = tail[k];
            EXPECT_EQ(recorder.pairs[full + k], std::make_pair(static_cast<double>(i), trigger_of(i)));
        }
    }
};

TEST_F(TransportAllocationFailure, FrameWhoseValueCannotBeQueuedIsDroppedWhole) {
    const std::uint64_t full = fill_scope(scope);
    fail_after(0);
    push(full);
    stop_failing();
    push(full + 1);
    expect_drained({full + 1}, full);
}

TEST_F(TransportAllocationFailure, TriggerValueThatCannotFollowItsValueGoesInFirstLater) {
    const std::uint64_t full = fill_scope(scope);
    fail_after(1);     // the value's new block succeeds, the trigger value's fails
    push(full);
    fail_after(0);     // the held trigger value still cannot go in: this frame is dropped whole
    push(full + 1);
    stop_failing();
    push(full + 2);    // the held trigger value goes in first, then this frame
    fail_after(0);     // both FIFOs have room in their new blocks: nothing to allocate
    push(full + 3);
    stop_failing();
    expect_drained({full, full + 2, full + 3}, full);
}

TEST_F(TransportAllocationFailure, DrainMeanwhileNeverSeesTheHalfQueuedFrame) {
    const std::uint64_t full = fill_scope(scope);
    fail_after(1);
    push(full);
    stop_failing();
    expect_drained({}, full);  // frame `full` has its value queued but not its trigger value
    push(full + 1);
    expect_drained({full, full + 1}, full);
}

// Every frame from first to first + count - 1.
std::vector<std::uint64_t> frame_numbers(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = first; i < first + count; ++i) out.push_back(i);
    return out;
}

TEST_F(TransportAllocationFailure, BlockIntoAFullRingGoesFrameByFrameAndKeepsThePairs) {
    const std::uint64_t full = fill_scope(scope);
    fail_after(0);      // no room in either write block and no memory: every frame dropped whole
    push_block(full);
    stop_failing();
    push_block(full + 64);  // the first frame grows both FIFOs, the rest goes in as runs
    expect_drained(frame_numbers(full + 64, 64), full);
}

TEST_F(TransportAllocationFailure, BlockBehindAHeldBackTriggerValueGoesFrameByFrame) {
    const std::uint64_t full = fill_scope(scope);
    fail_after(1);      // frame `full`: the value's new block succeeds, the trigger value's fails
    push_block(full);   // and, with the trigger value held back, the other 63 are dropped whole
    stop_failing();
    scope.drain();      // frees room in both write blocks; frame `full` waits for its trigger value
    push_block(full + 64);  // the held trigger value first, then this block
    fail_after(0);      // both new blocks have room now: the next block needs no allocation
    push_block(full + 128);
    stop_failing();
    std::vector<std::uint64_t> tail{full};
    for (const std::uint64_t i : frame_numbers(full + 64, 128)) tail.push_back(i);
    expect_drained(tail, full);
}

TEST_F(TransportAllocationFailure, InactiveBacklogNeverMakesTheAudioThreadAllocate) {
    scope.active = false;
    const std::int64_t before = nothrow_allocations.requests;
    // A minute of audio at 44100 Hz in 1 ms blocks, drained after each, as the drain clock does.
    constexpr std::uint64_t block = 44;
    std::uint64_t pushed = 0;
    for (; pushed < 60 * 44100; pushed += block) {
        for (std::uint64_t i = pushed; i < pushed + block; ++i) push(i);
        scope.drain();
    }
    EXPECT_EQ(nothrow_allocations.requests, before);
    EXPECT_TRUE(recorder.pairs.empty());
    scope.active = true;
    scope.drain();
    const std::uint64_t limit = norv_scope_base::backlog_limit;
    ASSERT_EQ(recorder.pairs.size(), limit);
    EXPECT_EQ(recorder.pairs.front().first, static_cast<double>(pushed - limit));
    EXPECT_EQ(recorder.pairs.back().first, static_cast<double>(pushed - 1));
}

}  // namespace
