// Block allocation failing on demand: the FIFO refuses cleanly, and the transport never asks for
// memory on the audio thread, full or not.

#include "framework/block_fifo.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "tests/capture/test_scope.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

// Non-throwing allocations (the FIFO's only kind) succeed `allow` more times, then fail while
// `failing` is set; every request is counted.
struct nothrow_budget {
    bool failing = false;
    std::int64_t allow = 0;
    std::int64_t requests = 0;
};
nothrow_budget nothrow_allocations;

// Fails from the next non-throwing allocation on, after letting `allow` of them through.
void fail_after(std::int64_t allow) {
    nothrow_allocations.failing = true;
    nothrow_allocations.allow = allow;
}
void stop_failing() { nothrow_allocations.failing = false; }

} // namespace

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
    fail_after(0); // the reserve for the 865 blocks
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

class TransportAllocationFailure : public AllocationFailure {
protected:
    TestScope scope;
    RecordingCapturer& recorder = record_pairs(scope);

    void push(std::uint64_t i) { scope.push(static_cast<double>(i), trigger_of(i)); }
};

TEST_F(TransportAllocationFailure, FullQueuesDropFramesWithoutAskingForMemory) {
    const std::int64_t before = nothrow_allocations.requests;
    const std::uint64_t preallocated = 865 * 511;
    for (std::uint64_t i = 0; i < preallocated + 100; ++i) push(i);
    EXPECT_EQ(nothrow_allocations.requests, before);
}

TEST_F(TransportAllocationFailure, InactiveBacklogNeverMakesTheAudioThreadAllocate) {
    scope.active = false;
    const std::int64_t before = nothrow_allocations.requests;
    // A minute of audio at 44100 Hz in 1 ms blocks, drained after each, as the drain clock does.
    constexpr std::uint64_t block = 44;
    std::uint64_t pushed = 0;
    for (; pushed < 60 * 44100; pushed += block) {
        for (std::uint64_t i = pushed; i < pushed + block; ++i) push(i);
        scope.feed_queued_pairs();
    }
    EXPECT_EQ(nothrow_allocations.requests, before);
    EXPECT_TRUE(recorder.pairs.empty());
    scope.active = true;
    scope.feed_queued_pairs();
    const std::uint64_t limit = norv_scope_base::backlog_limit;
    ASSERT_EQ(recorder.pairs.size(), limit);
    EXPECT_EQ(recorder.pairs.front().first, static_cast<double>(pushed - limit));
    EXPECT_EQ(recorder.pairs.back().first, static_cast<double>(pushed - 1));
}

} // namespace
