// clock_queue_calls.cpp -- what a box's drain costs the host's scheduler per millisecond: its
// drain clock re-armed and its drain requested, as the box does from the clock's routine, then
// the main thread's run of the request; beside a fixed reference workload run in the same
// invocation.
//
//   BM_Reference              a fixed scalar workload (a dependent chain of 65536 multiply-adds):
//                             compare every other figure with it, not with another run's
//   BM_DrainTick/<boxes>      1 ms of virtual time for <boxes> real boxes (each with its attribute
//                             objects in the host's table): every drain clock fires and its
//                             routine calls host_clock_delay_ms(clock, 1) and host_queue_set(queue),
//                             then the queue runs; time (s) and allocations per box
//   BM_RearmPending/<boxes>   the same two calls from outside, each clock still pending, then the
//                             queue runs
#include "host/host.h"
#include "tests/support/replaced_operator_new.h"
#include "zelk/runtime/zelk.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Every allocation of the process, counted so that the steady state shows what it allocates.
std::atomic<std::int64_t> allocations{0};

} // namespace

void* replaced_operator_new::allocate(std::size_t bytes, std::size_t alignment) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return system_allocate(bytes, alignment);
}

void replaced_operator_new::release(void* block) noexcept { std::free(block); }

namespace {

void BM_Reference(benchmark::State& state) {
    for (auto _ : state) {
        double x = 1.0;
        for (int i = 0; i < 65536; ++i) x = x * 0.999999 + 1e-7;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMicrosecond);

host_class* box_class = nullptr;
std::int64_t queue_runs = 0;

// A box with a drain clock and a drain queue element, made and freed with it, as a scope has.
struct drainer_box {
    host_instance_header header;
    void* clock;
    void* queue;
};

// What the drain clock's routine does: re-arms for the next millisecond and asks for the drain.
void drain_tick(void* owner) {
    auto* box = static_cast<drainer_box*>(owner);
    host_clock_delay_ms(box->clock, 1.0);
    host_queue_set(box->queue);
}
void drain(void*) { ++queue_runs; }

void* create(host_symbol*, int64_t argc, host_atom* argv) {
    auto* self = static_cast<drainer_box*>(host_object_alloc(box_class));
    if (self == nullptr) return nullptr;
    host_box_new(self, 0x247, argc, argv);
    self->clock = host_clock_new(self, &drain_tick);
    self->queue = host_queue_new(self, &drain);
    return self;
}
void free_routine(void* self) {
    auto* box = static_cast<drainer_box*>(self);
    host_object_free(box->clock);
    host_queue_free(box->queue);
    host_box_free(self);
}

std::vector<drainer_box*> make_boxes(std::size_t count) {
    if (box_class == nullptr) {
        box_class =
            host_class_new("bench.drainer", &create, &free_routine, sizeof(drainer_box), nullptr, HOST_ARG_VARARGS);
        host_class_box_init(box_class, 0);
        host_class_attr_add_meta_parse(box_class, "patching_rect", "default", host_symbol_intern("float64"), 0,
                                       "0. 0. 184 68");
        host_class_register(host_symbol_intern("box"), box_class);
    }
    std::vector<drainer_box*> boxes;
    for (std::size_t b = 0; b < count; ++b)
        boxes.push_back(static_cast<drainer_box*>(zelk::create_object("bench.drainer")));
    return boxes;
}

// The figures every drain benchmark reports, and a check that no run was lost.
void report(benchmark::State& state, std::size_t boxes, std::int64_t allocations_before, std::int64_t runs_before) {
    const double calls = static_cast<double>(state.iterations()) * static_cast<double>(boxes);
    state.counters["time_per_box"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_box"] = static_cast<double>(allocations.load() - allocations_before) / calls;
    if (queue_runs - runs_before != static_cast<std::int64_t>(calls)) state.SkipWithError("a queue run was lost");
}

// One millisecond of virtual time: every drain clock fires, re-arms and asks for its drain from
// its routine, then the drains run.
void BM_DrainTick(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<drainer_box*> boxes = make_boxes(count);
    for (drainer_box* b : boxes) host_clock_delay_ms(b->clock, 1.0);
    zelk::advance(4.0); // warm: every table has its room before the timing starts
    const std::int64_t allocations_before = allocations.load();
    const std::int64_t runs_before = queue_runs;
    for (auto _ : state) zelk::advance(1.0);
    report(state, count, allocations_before, runs_before);
    for (drainer_box* b : boxes) zelk::free_object(b);
}
BENCHMARK(BM_DrainTick)->ArgName("boxes")->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// The same two calls made from outside the routine while the clock is still pending, so that
// re-arming moves it among the others, then the drains run.
void BM_RearmPending(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<drainer_box*> boxes = make_boxes(count);
    auto calls = [&] {
        for (drainer_box* b : boxes) {
            host_clock_delay_ms(b->clock, 1.0);
            host_queue_set(b->queue);
        }
        zelk::run_pending();
    };
    for (int i = 0; i < 4; ++i) calls();
    const std::int64_t allocations_before = allocations.load();
    const std::int64_t runs_before = queue_runs;
    for (auto _ : state) calls();
    report(state, count, allocations_before, runs_before);
    for (drainer_box* b : boxes) zelk::free_object(b);
}
BENCHMARK(BM_RearmPending)->ArgName("boxes")->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
