// clock_queue_calls.cpp -- what a box's drain costs the host's scheduler per millisecond: its
// drain clock re-armed and its drain requested, as the box does from the clock's routine, then
// the main thread's run of the request; beside a fixed reference workload run in the same
// invocation.
//
//   BM_Reference              a fixed scalar workload (a dependent chain of 65536 multiply-adds):
//                             compare every other figure with it, not with another run's
//   BM_DrainCalls/<boxes>     host_clock_delay_ms(clock, 1) and host_queue_set(queue) for each of
//                             <boxes> real boxes in turn (each with its attribute objects in the
//                             host's table), then the queue runs; time (s) and allocations per box
#include "host/host.h"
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

// Out of line: the compiler would otherwise pair the malloc and free it sees through the
// replaced operators against the operators themselves, and warn.
[[gnu::noinline]] void* allocate(std::size_t bytes) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(bytes == 0 ? 1 : bytes);
}

[[gnu::noinline]] void release(void* p) { std::free(p); }

} // namespace

void* operator new(std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    if (void* p = allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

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

void* create(host_symbol*, int64_t argc, host_atom* argv) {
    void* self = host_object_alloc(box_class);
    if (self != nullptr) host_box_new(self, 0x247, argc, argv);
    return self;
}
void free_routine(void* self) { host_box_free(self); }
void drain_clock_routine(void*) {}
void drain_routine(void*) { ++queue_runs; }

void* make_box() {
    if (box_class == nullptr) {
        box_class = host_class_new("bench.drainer", &create, &free_routine, sizeof(host_instance_header), nullptr,
                                   HOST_ARG_VARARGS);
        host_class_box_init(box_class, 0);
        host_class_attr_add_meta_parse(box_class, "patching_rect", "default", host_symbol_intern("float64"), 0,
                                       "0. 0. 184 68");
        host_class_register(host_symbol_intern("box"), box_class);
    }
    return zelk::create_object("bench.drainer");
}

struct drainer {
    void* box;
    void* clock;
    void* queue;
};

void BM_DrainCalls(benchmark::State& state) {
    const auto boxes = static_cast<std::size_t>(state.range(0));
    std::vector<drainer> drainers;
    for (std::size_t b = 0; b < boxes; ++b) {
        void* box = make_box();
        drainers.push_back({box, host_clock_new(box, &drain_clock_routine), host_queue_new(box, &drain_routine)});
    }
    // Warm: every table has its room before the timing starts.
    for (int i = 0; i < 4; ++i) {
        for (const drainer& d : drainers) {
            host_clock_delay_ms(d.clock, 1.0);
            host_queue_set(d.queue);
        }
        zelk::run_pending();
    }
    const std::int64_t allocations_before = allocations.load();
    const std::int64_t runs_before = queue_runs;
    for (auto _ : state) {
        for (const drainer& d : drainers) {
            host_clock_delay_ms(d.clock, 1.0);
            host_queue_set(d.queue);
        }
        zelk::run_pending();
    }
    const double calls = static_cast<double>(state.iterations() * boxes);
    state.counters["time_per_box"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_box"] = static_cast<double>(allocations.load() - allocations_before) / calls;
    if (queue_runs - runs_before != static_cast<std::int64_t>(calls)) state.SkipWithError("a queue run was lost");
    for (const drainer& d : drainers) {
        host_object_free(d.clock);
        host_queue_free(d.queue);
        zelk::free_object(d.box);
    }
}
BENCHMARK(BM_DrainCalls)->ArgName("boxes")->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
