// The scope's sample transport as the threads use it: the audio thread's push of one 64-frame
// block, and the main thread's drain into the history and the trigger capturer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "source/projects/norv.scope_tilde/norv_scope_base.h"

namespace {

// An owner with fixed settings; its reactions cost what a counter costs.
class BenchScope : public norv_scope_base {
public:
    scope_mode mode = scope_mode::history;
    std::uint64_t sample_count = 44100;
    std::uint64_t bangs = 0;
    std::uint64_t invalidations = 0;

    void send_trigger_bang() override { ++bangs; }
    trigger_direction get_trigger_direction() override { return trigger_direction::up; }
    double get_trigger_threshold() override { return 0.0; }
    std::vector<double> get_range() override { return {-1.0, 1.0}; }
    double get_box_width() override { return 184.0; }
    std::uint64_t get_sample_count() override { return sample_count; }
    scope_mode get_mode() override { return mode; }
    bool get_active() override { return true; }
    void invalidate_waveform() override { ++invalidations; }
};

// A 441 Hz sine at 44100 Hz: one upward zero crossing every 100 frames.
std::vector<double> sine(std::size_t frames) {
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0);
    return out;
}

constexpr std::size_t block_frames = 64;

// Reports the time per frame of a 64-frame block.
void count_frames(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block_frames));
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(block_frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The audio thread's side alone: one 64-frame block per iteration, pushed as the perform routine
// pushes it. A drain (untimed) every 4096 blocks keeps the preallocated ring from filling, so the
// push never allocates; the producer still walks the whole ring, as it does in the running scope.
template <bool whole_blocks>
void push_alone(benchmark::State& state) {
    BenchScope scope;
    scope.resize_capture(44100);
    const std::vector<double> input = sine(block_frames);
    std::uint64_t frames = block_frames;
    benchmark::DoNotOptimize(frames);  // the perform routine learns the block size at run time
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        if constexpr (whole_blocks) {
            scope.push_block(input.data(), input.data(), frames);
        } else {
            for (std::size_t i = 0; i < block_frames; ++i) scope.push(input[i], input[i]);
        }
        if (++blocks % 4096 == 0) {
            state.PauseTiming();
            scope.drain();
            state.ResumeTiming();
        }
    }
    count_frames(state);
}

void BM_push_block(benchmark::State& state) { push_alone<true>(state); }
// The same block pushed one frame at a time, as the perform routine used to.
void BM_push_frame_by_frame(benchmark::State& state) { push_alone<false>(state); }
BENCHMARK(BM_push_block);
BENCHMARK(BM_push_frame_by_frame);

// The running scope: while this thread pushes blocks, another thread drains into the history
// capturer as soon as anything has arrived, which is after every block, about a millisecond of
// audio, as the drain clock paces it. The two threads share nothing but the scope, so the figure
// holds what the transport's own cache traffic costs. Each iteration times a burst of 32 blocks;
// between bursts this thread waits, untimed, until the drain has caught up, so the ring never
// grows. Also reports the drain's time per pair, two clock reads per drain included.
void BM_push_block_draining(benchmark::State& state) {
    constexpr std::uint64_t burst_blocks = 32;
    using clock = std::chrono::steady_clock;
    BenchScope scope;
    scope.resize_capture(44100);
    scope.drain();
    const std::vector<double> input = sine(block_frames);
    std::uint64_t frames = block_frames;
    benchmark::DoNotOptimize(frames);

    // The history capturer invalidates once per sample, so `invalidations` counts drained pairs.
    std::atomic<std::uint64_t> frames_drained{0};
    std::atomic<bool> stop{false};
    double drain_seconds = 0.0;
    std::thread drainer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::uint64_t before = scope.invalidations;
            const auto start = clock::now();
            scope.drain();
            const auto end = clock::now();
            if (scope.invalidations == before) {
                std::this_thread::yield();  // lets the pushing thread in where both share a core
                continue;
            }
            drain_seconds += std::chrono::duration<double>(end - start).count();
            frames_drained.store(scope.invalidations, std::memory_order_release);
        }
    });

    std::uint64_t pushed = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        for (std::uint64_t b = 0; b < burst_blocks; ++b) scope.push_block(input.data(), input.data(), frames);
        state.SetIterationTime(std::chrono::duration<double>(clock::now() - start).count());
        pushed += burst_blocks * block_frames;
        while (frames_drained.load(std::memory_order_acquire) != pushed) std::this_thread::yield();
    }
    stop.store(true, std::memory_order_relaxed);
    drainer.join();

    state.SetItemsProcessed(static_cast<std::int64_t>(pushed));
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(burst_blocks * block_frames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["drain_ns_per_pair"] = pushed > 0 ? drain_seconds * 1e9 / static_cast<double>(pushed) : 0.0;
}
BENCHMARK(BM_push_block_draining)->UseManualTime();

// Each pass queues one second of audio (untimed), then drains it into the capturer (timed).
void drain_pass(benchmark::State& state, scope_mode mode) {
    BenchScope scope;
    scope.mode = mode;
    scope.resize_capture(44100);
    scope.drain();  // switches to the capturer of the mode
    const std::vector<double> input = sine(44100);
    for (auto _ : state) {
        state.PauseTiming();
        for (double v : input) scope.push(v, v);
        state.ResumeTiming();
        scope.drain();
    }
    benchmark::DoNotOptimize(scope.bangs);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ns_per_pair"] = benchmark::Counter(
        static_cast<double>(input.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_drain_history(benchmark::State& state) { drain_pass(state, scope_mode::history); }
void BM_drain_trigger(benchmark::State& state) { drain_pass(state, scope_mode::trigger); }
BENCHMARK(BM_drain_history)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drain_trigger)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
