// The bench trigger capture strategy beside the trigger strategy of norv.scope~, fed 512-pair
// runs back to back as the drain feeds them (caches warm, one thread). Counters are ns per pair.
// Two signals: the default of `zelk render` (a 4 Hz sine of amplitude 0.8 at 44.1 kHz), the
// headline, and white noise, whose trigger tests no branch predictor learns and which triggers
// as often as the capture allows. The bench strategy also pays for reading its shown capture
// whole once every 40 ms of audio, as the repaint does.

#include "bench/timed_region.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The state changes, counted; the owner counts the bangs and the invalidations.
class counting_listener : public ScopeBenchListener {
public:
    std::uint64_t events = 0;
    void trigger_state_changed(bench_trigger_state) override { ++events; }
};

constexpr std::size_t run = 512;
constexpr std::size_t frames = 44100 * 4; // four seconds, cycled
constexpr std::size_t repaint = 1764;     // 40 ms at 44.1 kHz

std::vector<double> make_signal(bool noise) {
    std::vector<double> out(frames);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = noise ? uniform(random) : 0.8 * std::sin(2.0 * M_PI * 4.0 * static_cast<double>(i) / 44100.0);
    return out;
}

template <class Capturer>
void feed_runs(benchmark::State& state, Capturer& capturer, bool read_shown) {
    const std::vector<double> signal = make_signal(state.range(0) != 0);
    std::size_t at = 0;
    std::size_t since_repaint = 0;
    const auto start = bench::steady::now();
    for (auto _ : state) {
        capturer.process_run(signal.data() + at, signal.data() + at, run);
        at = at + 2 * run > frames ? 0 : at + run;
        since_repaint += run;
        if (read_shown && since_repaint >= repaint) {
            since_repaint -= repaint;
            benchmark::DoNotOptimize(capturer.drawing_buffer().data());
        }
    }
    const double ns = bench::ns_between(start, bench::steady::now());
    state.counters["ns_per_pair"] = ns / static_cast<double>(state.iterations() * run);
}

void BM_BenchCapturer(benchmark::State& state) {
    plain_scope_owner scope;
    counting_listener listener;
    ScopeBenchCapturer capturer(&scope, &listener);
    capturer.set_trigger({0.0, bench_trigger_direction::up, 0.0, 0, 4410});
    capturer.resize(44100);
    feed_runs(state, capturer, true);
}

void BM_TriggerCapturer(benchmark::State& state) {
    plain_scope_owner scope;
    ScopeTriggerCapturer capturer(&scope);
    capturer.resize(44100);
    feed_runs(state, capturer, false);
}

} // namespace

BENCHMARK(BM_BenchCapturer)->ArgName("noise")->Arg(0)->Arg(1);
BENCHMARK(BM_TriggerCapturer)->ArgName("noise")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
