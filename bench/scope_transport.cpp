// The scope's sample transport as the threads use it: the audio thread's push of one 64-frame
// block, and the main thread's drain into the history and the trigger capturer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "source/projects/norv.scope_tilde/norv_scope_base.h"

namespace {

// An owner with fixed settings; its reactions cost what a counter costs.
class BenchScope : public norv_scope_base {
public:
    int mode = 0;
    std::uint64_t sample_count = 44100;
    std::uint64_t bangs = 0;
    std::uint64_t invalidations = 0;

    void send_trigger_bang() override { ++bangs; }
    int get_trigger_direction() override { return 0; }
    double get_trigger_threshold() override { return 0.0; }
    std::vector<double> get_range() override { return {-1.0, 1.0}; }
    double get_box_width() override { return 184.0; }
    std::uint64_t get_sample_count() override { return sample_count; }
    int get_mode() override { return mode; }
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

// The audio thread's side alone: one 64-frame block per iteration, as the perform routine pushes
// it. A drain (untimed) every 4096 blocks keeps the preallocated ring from filling, so the push
// never allocates; the producer still walks the whole ring, as it does in the running scope.
void BM_push_block(benchmark::State& state) {
    BenchScope scope;
    scope.resize_capture(44100);
    const std::vector<double> input = sine(block_frames);
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < block_frames; ++i) scope.push(input[i], input[i]);
        if (++blocks % 4096 == 0) {
            state.PauseTiming();
            scope.drain();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block_frames));
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(block_frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_push_block);

// Each pass queues one second of audio (untimed), then drains it into the capturer (timed).
void drain_pass(benchmark::State& state, int mode) {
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

void BM_drain_history(benchmark::State& state) { drain_pass(state, 0); }
void BM_drain_trigger(benchmark::State& state) { drain_pass(state, 1); }
BENCHMARK(BM_drain_history)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drain_trigger)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
