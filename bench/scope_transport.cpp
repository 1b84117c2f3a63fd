// The scope's sample transport as the threads use it: the audio thread's push of one 64-frame
// block, and the main thread's drain into the history and the trigger capturer. All counters are
// ns (per frame pushed, per pair drained).
//
// Two kinds of figures, named so:
//   back to back  one thread repeats the work as fast as it can, caches warm;
//   audio rate    the audio thread (pinned to a core) pushes one 64-frame block every 1.333 ms
//                 (48 kHz) while the main thread (pinned to another core) drains every 1 ms, as
//                 the drain clock paces it; only the push and the drain are timed, less the
//                 clock's own cost.
// Each drain figure comes for the default signal of `zelk render` (a 4 Hz sine of amplitude 0.8
// at 44.1 kHz), the headline, and for the worst case found, white noise, whose trigger test no
// branch predictor learns.

#include "bench/pinned_threads.h"
#include "bench/timed_region.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The owner: fixed settings, a capture of 44100 samples; its reactions cost what a counter costs.
constexpr std::uint64_t capture_length = 44100;

enum class signal { default_sine, noise };

// `frames` samples of the signal at 44.1 kHz.
std::vector<double> make_signal(signal which, std::size_t frames) {
    std::vector<double> out(frames);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = which == signal::noise ? uniform(random)
                                        : 0.8 * std::sin(2.0 * M_PI * 4.0 * static_cast<double>(i) / 44100.0);
    }
    return out;
}

constexpr std::size_t block_frames = 64;

// Back to back: the audio thread's side alone, one 64-frame block per iteration, pushed as the
// perform routine pushes it. A drain (untimed) every 4096 blocks keeps the ring from filling, so
// the producer walks the ring, as it does when the main thread falls behind.
template <bool whole_blocks>
void push_alone(benchmark::State& state) {
    plain_scope_owner scope;
    scope.sample_count = capture_length;
    scope.resize_capture(44100);
    const std::vector<double> input = make_signal(signal::default_sine, block_frames);
    std::uint64_t frames = block_frames;
    benchmark::DoNotOptimize(frames); // the perform routine learns the block size at run time
    std::uint64_t blocks = 0;
    // Timed in stretches between the drains, so the clock reads cost nothing per block.
    double ns = 0.0;
    auto start = bench::steady::now();
    for (auto _ : state) {
        if constexpr (whole_blocks) {
            scope.push_block(input.data(), input.data(), frames);
        } else {
            for (std::size_t i = 0; i < block_frames; ++i) scope.push(input[i], input[i]);
        }
        if (++blocks % 4096 == 0) {
            ns += bench::ns_between(start, bench::steady::now());
            state.PauseTiming();
            scope.drain();
            state.ResumeTiming();
            start = bench::steady::now();
        }
    }
    ns += bench::ns_between(start, bench::steady::now());
    state.counters["ns_per_frame"] = ns / static_cast<double>(blocks * block_frames);
}

void BM_PushBlockBackToBack(benchmark::State& state) { push_alone<true>(state); }
// The same block pushed one frame at a time, for comparison.
void BM_PushFrameByFrameBackToBack(benchmark::State& state) { push_alone<false>(state); }
BENCHMARK(BM_PushBlockBackToBack);
BENCHMARK(BM_PushFrameByFrameBackToBack);

// Back to back: each pass queues one second of audio (untimed), then drains it (timed).
void drain_back_to_back(benchmark::State& state, scope_mode mode, signal which) {
    plain_scope_owner scope;
    scope.sample_count = capture_length;
    scope.mode = mode;
    scope.resize_capture(44100);
    scope.drain(); // switches to the capturer of the mode
    const std::vector<double> input = make_signal(which, 44100);
    double ns = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scope.push_block(input.data(), input.data(), input.size());
        state.ResumeTiming();
        const auto start = bench::steady::now();
        scope.drain();
        ns += bench::ns_between(start, bench::steady::now());
    }
    benchmark::DoNotOptimize(scope.bangs);
    state.counters["ns_per_pair"] = ns / static_cast<double>(state.iterations() * input.size());
}
BENCHMARK_CAPTURE(drain_back_to_back, history_default_signal, scope_mode::history, signal::default_sine)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(drain_back_to_back, history_noise, scope_mode::history, signal::noise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(drain_back_to_back, trigger_default_signal, scope_mode::trigger, signal::default_sine)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(drain_back_to_back, trigger_noise, scope_mode::trigger, signal::noise)->Unit(benchmark::kMicrosecond);

// How a paced thread waits for its next turn: asleep, as the real threads do, or spinning, which
// keeps its core and caches awake and so shows what the sleeping costs.
enum class waiting { sleeps, spins };

void wait_until(bench::steady::time_point due, waiting how) {
    if (how == waiting::sleeps) {
        std::this_thread::sleep_until(due);
    } else {
        while (bench::steady::now() < due) {}
    }
}

// Audio rate: `blocks` blocks, one every 1.333 ms from a pinned audio thread, drained every 1 ms
// on the pinned calling thread.
void audio_rate(benchmark::State& state, scope_mode mode, signal which, waiting how) {
    constexpr std::uint64_t blocks = 400; // about 0.53 s
    // Plain variables: lambdas below capture them (clang 14 cannot capture a structured binding).
    const std::pair<int, int> cores = bench::thread_cores();
    const int audio_core = cores.first;
    const int main_core = cores.second;
    const bench::pinned_scope pin(main_core);
    const std::vector<double> input = make_signal(which, blocks * block_frames);
    double push_ns = 0.0;
    double drain_ns = 0.0;
    double empty_drain_ns = 0.0;
    for (auto _ : state) {
        plain_scope_owner scope;
        scope.sample_count = capture_length;
        scope.mode = mode;
        scope.resize_capture(44100);
        scope.drain();
        std::atomic<std::uint64_t> pushed{0};
        double this_push_ns = 0.0;
        std::thread audio([&] {
            bench::pin_this_thread(audio_core);
            bench::region_timer timer(bench::clock_pair_ns());
            std::uint64_t frames = block_frames;
            benchmark::DoNotOptimize(frames);
            auto due = bench::steady::now();
            for (std::uint64_t b = 0; b < blocks; ++b) {
                due += std::chrono::nanoseconds(1333333);
                wait_until(due, how);
                const double* values = input.data() + b * block_frames;
                timer.start();
                scope.push_block(values, values, frames);
                timer.stop(block_frames);
                pushed.store((b + 1) * block_frames, std::memory_order_release);
            }
            this_push_ns = timer.ns_per_item();
        });
        // The history capturer invalidates once per pair, the trigger capturer does not; count
        // what left the FIFOs instead, from what was pushed and is no longer queued.
        const double clock_ns = bench::clock_pair_ns();
        double all_ns = 0.0;
        double nothing_ns = 0.0; // of the drains that found nothing
        std::uint64_t nothing_drains = 0;
        auto due = bench::steady::now();
        std::uint64_t drained = 0;
        while (drained < blocks * block_frames) {
            due += std::chrono::milliseconds(1);
            wait_until(due, how);
            const std::uint64_t available = pushed.load(std::memory_order_acquire);
            const auto start = bench::steady::now();
            scope.drain();
            const double ns = std::max(0.0, bench::ns_between(start, bench::steady::now()) - clock_ns);
            // Everything pushed before the drain started has been taken by now. A drain that
            // finds nothing (the blocks come less often than the drains) still costs its time.
            all_ns += ns;
            if (available == drained) {
                nothing_ns += ns;
                ++nothing_drains;
            }
            drained = available;
        }
        audio.join();
        scope.drain();
        push_ns += this_push_ns;
        drain_ns += all_ns / static_cast<double>(drained);
        empty_drain_ns += nothing_drains > 0 ? nothing_ns / static_cast<double>(nothing_drains) : 0.0;
        benchmark::DoNotOptimize(scope.bangs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["push_ns_per_frame"] = push_ns / n;
    state.counters["drain_ns_per_pair"] = drain_ns / n;
    // What one drain costs when nothing has arrived: the part of the per-pair figure that is
    // paid per wake-up, not per pair.
    state.counters["empty_drain_ns"] = empty_drain_ns / n;
}
BENCHMARK_CAPTURE(audio_rate, history_default_signal, scope_mode::history, signal::default_sine, waiting::sleeps)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(audio_rate, history_noise, scope_mode::history, signal::noise, waiting::sleeps)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(audio_rate, trigger_default_signal, scope_mode::trigger, signal::default_sine, waiting::sleeps)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(audio_rate, trigger_noise, scope_mode::trigger, signal::noise, waiting::sleeps)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The same pacing with both threads spinning between turns instead of sleeping.
BENCHMARK_CAPTURE(audio_rate, history_default_signal_spinning, scope_mode::history, signal::default_sine,
                  waiting::spins)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(audio_rate, trigger_default_signal_spinning, scope_mode::trigger, signal::default_sine,
                  waiting::spins)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
