// What one paint of a scope box costs, layer by layer, in the reference host: the waveform layer
// redrawn from 44100 samples into 184 columns (path and stroke), the background with its grid,
// and one decay pass, at scale 1 (184 x 68) and scale 2. Each layer's own cost is the paint
// with that layer redrawn minus the paint that reuses every cached layer (BM_PaintCached). The
// waveform's reduction of 44100 samples into 184 columns is also timed on its own.

#include "host/host.h"
#include "source/projects/norv.scope_tilde/drawing/scope_decay_fade.h"
#include "source/projects/norv.scope_tilde/scope_column_reduction.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"
#include "zelk/runtime/zelk.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef NORV_PLUGIN_DIR
#error "the norv.scope~ plug-in is not part of this build"
#endif

namespace {

struct scope_fixture {
    void* object = nullptr;
    void* view_1x = nullptr;
    void* view_2x = nullptr;
    host_symbol* waveform = host_symbol_intern("waveform");
    host_symbol* background = host_symbol_intern("background");

    scope_fixture() {
        zelk::add_search_path(NORV_PLUGIN_DIR);
        zelk::set_clock_mode(zelk::clock_mode::virtual_time);
        zelk::set_sample_rate(44100);
        zelk::set_vector_size(64);
        object = zelk::create_object("norv.scope~ @interval 0 @grid 3 @vertical_divisions 4 @horizonal_divisions 8");
        if (object == nullptr) {
            std::fprintf(stderr, "cannot create norv.scope~ from %s\n", NORV_PLUGIN_DIR);
            std::exit(1);
        }
        view_1x = zelk::box_view(object);
        view_2x = zelk::add_view(object, host_rect{0, 0, 184, 68}, 2.0);
        // A full capture of a signal that moves in every column.
        zelk::connect_signal(object, 0, [](double* out, int frames, int64_t first) {
            for (int i = 0; i < frames; ++i) {
                const double t = static_cast<double>(first + i) / 44100.0;
                out[i] = 0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1375 * t);
            }
        });
        zelk::dsp_start();
        zelk::advance(1100);
        zelk::dsp_stop();
        zelk::advance(5);
        paint_both();
    }
    void paint_both() const {
        zelk::paint_view(view_1x);
        zelk::paint_view(view_2x);
    }
    void set(const char* name, const char* value) const {
        zelk::attr_set(object, name, zelk::parse_atoms(value));
        zelk::run_pending();
    }
};

scope_fixture& scope() {
    static scope_fixture f;
    return f;
}

void* view_for(const benchmark::State& state) { return state.range(0) == 2 ? scope().view_2x : scope().view_1x; }

void BM_PaintCached(benchmark::State& state) {
    scope().set("decay_time", "0");
    void* view = view_for(state);
    zelk::paint_view(view);
    for (auto _ : state) zelk::paint_view(view);
}

// The path's shape decides most of the stroke's cost: "farthest" zigzags across each column's
// extent, "average" is a smooth line through the middles, "off" draws every extent whole.
void BM_WaveformLayer(benchmark::State& state) {
    static const char* const modes[] = {"off", "farthest", "average"};
    scope().set("decay_time", "0");
    scope().set("smooth", modes[state.range(1)]);
    void* view = view_for(state);
    for (auto _ : state) {
        host_layer_invalidate(scope().object, view, scope().waveform);
        zelk::paint_view(view);
    }
    scope().set("smooth", "farthest");
}

void BM_BackgroundLayer(benchmark::State& state) {
    scope().set("decay_time", "0");
    void* view = view_for(state);
    for (auto _ : state) {
        host_layer_invalidate(scope().object, view, scope().background);
        zelk::paint_view(view);
    }
}

// With the trail on, every paint fades the whole decay layer once, whether or not anything
// else was redrawn.
void BM_DecayPass(benchmark::State& state) {
    scope().set("decay_time", "100");
    void* view = view_for(state);
    zelk::paint_view(view);
    for (auto _ : state) zelk::paint_view(view);
    scope().set("decay_time", "0");
}

// The pixel loop of the decay pass alone, on packed rows of the box's size in device pixels.
void BM_FadeLoop(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const int w = 184 * scale, h = 68 * scale, stride = w * 4;
    std::vector<unsigned char> trace(static_cast<size_t>(stride) * h, 0);
    std::vector<unsigned char> decay(trace.size(), 255);
    for (size_t i = 0; i < trace.size(); i += 97) trace[i] = 200;
    for (auto _ : state) {
        fade_toward_trace({trace.data(), stride, 4}, {decay.data(), stride, 4}, w, h, 39321);
        benchmark::DoNotOptimize(decay.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(decay.size()));
}

// The reduction of one paint: the 44100 samples of a history capture into 184 columns. Before
// each timed pass, untimed, 10 ms of new audio (441 samples) enter the capture, so every pass
// reduces the next real capture, with the ring's split somewhere else each time. "signal" 0: the
// paint's signal (the fixture's two sines); 1: noise with a NaN every 97 samples. "width" 0: as
// many doubles at a time as the processor can; 1: two (SSE2), as on a processor without AVX.
template <bool by_runs>
void reduce_pass(benchmark::State& state) {
    constexpr std::size_t length = 44100;
    constexpr std::size_t step = 441;
    constexpr std::size_t signal_length = 4 * length + 7; // not a multiple of the step
    std::vector<double> signal(signal_length);
    for (std::size_t i = 0; i < signal_length; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        if (state.range(0) == 0) {
            signal[i] = 0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1375 * t);
        } else {
            const std::uint64_t n = i * 6364136223846793005u + 1442695040888963407u;
            signal[i] = i % 97 == 0 ? NAN : static_cast<double>(n >> 11) / 4503599627370496.0 * 2.0 - 1.0;
        }
    }
    plain_scope_owner owner;
    ScopeHistoryCapturer history{&owner};
    history.resize(length);
    std::vector<double> no_triggers(step, 0.0);
    std::size_t next = 0;
    const auto feed = [&](std::size_t count) {
        for (std::size_t done = 0; done < count;) {
            std::size_t run = count - done;
            if (run > signal_length - next) run = signal_length - next;
            if (run > step) run = step;
            history.process_run(signal.data() + next, no_triggers.data(), run);
            next = (next + run) % signal_length;
            done += run;
        }
    };
    feed(length);
    std::vector<ScopeColumn> columns(184);
    const std::vector<double> range{-1.0, 1.0};
    for (auto _ : state) {
        feed(step);
        const auto start = std::chrono::steady_clock::now();
        if constexpr (by_runs) {
            reduce_columns(history.shown_samples(), range, columns,
                           state.range(1) == 0 ? reduction_width::widest : reduction_width::sse2);
        } else {
            reduce_columns_by_sample(history, length, range, columns);
        }
        benchmark::DoNotOptimize(columns.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * length));
}

// The reduction as the paint does it: the capture's two runs, two doubles at a time.
void BM_ReduceColumns(benchmark::State& state) { reduce_pass<true>(state); }
// The same columns through one virtual get() per sample, as the paint used to reduce.
void BM_ReduceColumnsBySample(benchmark::State& state) { reduce_pass<false>(state); }

void scales(benchmark::internal::Benchmark* b) { b->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond); }

BENCHMARK(BM_PaintCached)->Apply(scales);
BENCHMARK(BM_WaveformLayer)
    ->ArgNames({"scale", "smooth"})
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackgroundLayer)->Apply(scales);
BENCHMARK(BM_DecayPass)->Apply(scales);
BENCHMARK(BM_FadeLoop)->Apply(scales);
BENCHMARK(BM_ReduceColumns)
    ->ArgNames({"signal", "width"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReduceColumnsBySample)->ArgName("signal")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
