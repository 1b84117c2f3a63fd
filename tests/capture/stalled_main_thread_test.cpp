// A main thread that stalls for seconds while the audio thread keeps pushing: the audio thread
// never allocates, the queues never outgrow their preallocated capacity, and what does get
// through reaches the capturer in order, the frames dropped meanwhile reported exactly.

#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_capturer.h"
#include "tests/capture/test_scope.h"
#include "tests/support/replaced_operator_new.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <thread>
#include <vector>

namespace {

// Allocations made by the calling thread, and by every thread.
thread_local std::uint64_t allocations_by_this_thread = 0;
std::atomic<std::uint64_t> allocations_by_any_thread{0};

} // namespace

void* replaced_operator_new::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    ++allocations_by_this_thread;
    allocations_by_any_thread.fetch_add(1, std::memory_order_relaxed);
    return system_allocate(bytes, alignment);
}

void replaced_operator_new::release(void* block) noexcept { std::free(block); }

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Checks every pair as it arrives instead of keeping it, so the main thread allocates nothing. Of
// neither strategy's class, so it is fed with feed_queued_pairs, which keeps it; it overrides only
// process, which the default process_run calls.
class OrderCheckingCapturer : public ScopeCapturer {
public:
    explicit OrderCheckingCapturer(norv_scope_base* owner) : ScopeCapturer(owner) {}
    void resize(std::uint64_t) override {}
    std::uint64_t size() const override { return 0; }
    const std::vector<double>& drawing_buffer() const override { return nothing; }
    double get(std::int32_t) const override { return 0.0; }
    void process(double value, double trigger_value) override {
        if (!(value > last) || trigger_value != trigger_of(static_cast<std::uint64_t>(value))) ++out_of_order;
        last = value;
        ++received;
    }
    const std::vector<double> nothing;
    double last = -1.0;
    std::uint64_t received = 0;
    std::uint64_t out_of_order = 0;
};

TEST(StalledMainThread, AudioNeverAllocatesAndTheQueuesStayBounded) {
    TestScope scope;
    auto checker = std::make_unique<OrderCheckingCapturer>(&scope);
    OrderCheckingCapturer& capturer = *checker;
    scope.capturer = std::move(checker);

    // 64-frame blocks at 192 kHz: a 3 s stall queues 576000 frames, more than the queues hold.
    constexpr auto block_period = std::chrono::microseconds(333);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames_pushed{0};
    std::uint64_t audio_allocations = 0;
    std::thread audio([&] {
        double values[64];
        double triggers[64];
        std::uint64_t next = 0;
        auto due = steady::now();
        while (!stop.load(std::memory_order_acquire)) {
            for (std::uint64_t k = 0; k < 64; ++k, ++next) {
                values[k] = static_cast<double>(next);
                triggers[k] = trigger_of(next);
            }
            scope.push_block(values, triggers, 64);
            frames_pushed.store(next, std::memory_order_release);
            due += block_period;
            std::this_thread::sleep_until(due);
        }
        audio_allocations = allocations_by_this_thread;
    });

    std::uint64_t reported = 0;
    const auto drain_for = [&](std::chrono::milliseconds how_long) {
        const auto end = steady::now() + how_long;
        while (steady::now() < end) {
            scope.feed_queued_pairs();
            reported += scope.take_dropped_frames();
            std::this_thread::sleep_for(1ms);
        }
    };

    drain_for(200ms);
    const std::uint64_t before_stall = capturer.received;
    const std::uint64_t allocations_before_stall = allocations_by_any_thread.load();
    // Three seconds of audio, however long a loaded machine takes to push them.
    const std::uint64_t pushed_at_stall = frames_pushed.load();
    const auto give_up = steady::now() + 60s;
    std::this_thread::sleep_for(3s);
    while (frames_pushed.load() - pushed_at_stall < 576000 && steady::now() < give_up)
        std::this_thread::sleep_for(10ms);
    const std::uint64_t allocations_during_stall = allocations_by_any_thread.load() - allocations_before_stall;
    const std::uint64_t pushed_before_drain = frames_pushed.load();
    scope.feed_queued_pairs();
    reported += scope.take_dropped_frames();
    const std::uint64_t pushed_during_drain = frames_pushed.load() - pushed_before_drain;
    const std::uint64_t backlog_after_stall = capturer.received - before_stall;
    drain_for(200ms);
    stop.store(true, std::memory_order_release);
    audio.join();
    scope.feed_queued_pairs();
    reported += scope.take_dropped_frames();

    EXPECT_EQ(audio_allocations, 0u);
    EXPECT_EQ(allocations_during_stall, 0u);
    // No more than the preallocated ring holds, and what arrived while the drain ran.
    EXPECT_LE(backlog_after_stall, 865u * 511u + pushed_during_drain);
    EXPECT_GT(reported, 0u) << "the stall was too short to fill the queues";
    EXPECT_EQ(capturer.out_of_order, 0u);
    EXPECT_EQ(capturer.received + reported, frames_pushed.load());
    EXPECT_EQ(capturer.last, static_cast<double>(frames_pushed.load() - 1)); // the newest got through
}

} // namespace
