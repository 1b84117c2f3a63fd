// host_side_costs.cpp -- what the scope's per-sample and per-paint work costs with the host's side
// of it real, beside a fixed reference workload run in the same invocation.
//
//   BM_Reference                 a fixed scalar workload (a dependent chain of 65536 multiply-adds):
//                                compare every other figure with it, not with another run's
//   BM_Drain/<host>              one second of the default signal drained into the history capture,
//                                ns per pair; host 1: the waveform invalidated per sample through
//                                the kit's host_layer_invalidate on a real box with two views, as
//                                the plug-in does; host 0: a counter, as the drain benchmark has it
//   BM_ReduceColumns/<boxes>     one paint's reduction of a 44100-sample ring to 184 columns, the
//                                capture advanced by 40 ms before each; boxes 1: the same ring every
//                                time (hot cache); boxes 256: 256 rings in turn, 86 MiB, as 256
//                                boxes paint one after the other (cold cache)
#include "host/host.h"
#include "source/projects/norv.scope_tilde/scope_column_reduction.h"
#include "source/projects/norv.scope_tilde/scope_history_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"
#include "zelk/runtime/zelk.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double box_w = 184, box_h = 68;
constexpr std::size_t ring_length = 44100;
constexpr std::size_t paint_step = 1764; // 40 ms at 44.1 kHz, the default interval

std::vector<double> default_signal(std::size_t frames) {
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = 0.8 * std::sin(2.0 * M_PI * 4.0 * static_cast<double>(i) / 44100.0);
    return out;
}

void BM_Reference(benchmark::State& state) {
    for (auto _ : state) {
        double x = 1.0;
        for (int i = 0; i < 65536; ++i) x = x * 0.999999 + 1e-7;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMicrosecond);

// A host box with the scope's three layers drawn in both its views, so that invalidating
// "waveform" in every view has the work it has in a real scope.
host_class* layer_class = nullptr;

void* create(host_symbol*, int64_t argc, host_atom* argv) {
    void* self = host_object_alloc(layer_class);
    if (self != nullptr) host_box_new(self, 0x247, argc, argv);
    return self;
}
void free_routine(void* self) { host_box_free(self); }
void paint(void* self, void* view) {
    for (const char* name : {"background", "waveform", "decay"})
        if (host_layer_start(self, view, host_symbol_intern(name), box_w, box_h) != nullptr)
            host_layer_end(self, view, host_symbol_intern(name));
}

void* make_layer_box() {
    if (layer_class == nullptr) {
        layer_class = host_class_new("bench.layers", &create, &free_routine, sizeof(host_instance_header), nullptr,
                                     HOST_ARG_VARARGS);
        host_class_box_init(layer_class, 0);
        host_class_attr_add_meta_parse(layer_class, "patching_rect", "default", host_symbol_intern("float64"), 0,
                                       "0. 0. 184 68");
        host_class_add_method(layer_class, reinterpret_cast<host_method>(&paint), "paint", HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), layer_class);
    }
    void* box = zelk::create_object("bench.layers");
    zelk::add_view(box, host_rect{0, 0, box_w, box_h}, 2.0);
    for (int v = 0; v < zelk::box_view_count(box); ++v) zelk::paint_view(zelk::box_view(box, v));
    return box;
}

// The capture core with its invalidation made through the host, as norv.scope~ makes it.
class host_invalidating_owner : public plain_scope_owner {
public:
    void* box = nullptr;
    host_symbol* waveform = host_symbol_intern("waveform");
    void invalidate_waveform() override {
        if (box == nullptr) {
            ++invalidations;
            return;
        }
        host_layer_invalidate(box, nullptr, waveform);
    }
};

void BM_Drain(benchmark::State& state) {
    host_invalidating_owner scope;
    if (state.range(0) != 0) scope.box = make_layer_box();
    scope.sample_count = ring_length;
    scope.resize_capture(ring_length);
    scope.drain();
    const std::vector<double> input = default_signal(44100);
    double ns = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scope.push_block(input.data(), input.data(), input.size());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        scope.drain();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ns_per_pair"] = ns / static_cast<double>(state.iterations() * input.size());
    if (scope.box != nullptr) zelk::free_object(scope.box);
}
BENCHMARK(BM_Drain)->ArgName("host")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReduceColumns(benchmark::State& state) {
    const auto boxes = static_cast<std::size_t>(state.range(0));
    const std::vector<double> signal = default_signal(ring_length);
    const std::vector<double> no_triggers(paint_step, 0.0);
    plain_scope_owner owner;
    std::vector<std::unique_ptr<ScopeHistoryCapturer>> rings;
    for (std::size_t b = 0; b < boxes; ++b) {
        rings.push_back(std::make_unique<ScopeHistoryCapturer>(&owner));
        rings.back()->resize(ring_length);
        rings.back()->process_run(signal.data(), signal.data(), ring_length);
    }
    std::vector<ScopeColumn> columns(184);
    const std::vector<double> range{-1.0, 1.0};
    std::size_t next = 0, at = 0;
    for (auto _ : state) {
        ScopeHistoryCapturer& ring = *rings[next];
        next = (next + 1) % boxes;
        ring.process_run(signal.data() + at, no_triggers.data(), paint_step); // writes 14 KB only
        at = (at + paint_step) % (ring_length - paint_step);
        const auto start = std::chrono::steady_clock::now();
        reduce_columns(ring.shown_samples(), range, columns);
        benchmark::DoNotOptimize(columns.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ring_length * sizeof(double)));
}
BENCHMARK(BM_ReduceColumns)->ArgName("boxes")->Arg(1)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
