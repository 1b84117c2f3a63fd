// block_fifo beside the classic SPSC ring (bench/classic_spsc_ring.h), both of the transport's
// capacity, each producer and consumer thread pinned to a core of its own. Every benchmark runs
// both queues in the same iteration, one after the other, alternating which goes first, and
// reports both figures and their ratio (classic time over block_fifo time: above 1, block_fifo is
// that many times faster). All figures are ns per element.
//
// Patterns:
//   back to back   both threads spin, one element at a time, as fast as they can;
//   bursts         64 elements one at a time every 50 us (about 29 scopes at 44.1 kHz), the
//                  consumer taking everything queued every 1 ms, so each drain crosses blocks;
//   audio rate     one 64-element burst every 1.333 ms (48 kHz), a drain every 1 ms.
// The paced patterns time only the work (a burst, a drain), less the clock's own cost; the
// threads sleep in between, as the audio and main threads do.
//
// A second pair of figures shows block_fifo's run operations (try_enqueue_run, try_dequeue_run),
// as the scope's transport uses them, in the paced patterns.

#include "bench/classic_spsc_ring.h"
#include "bench/pinned_threads.h"
#include "bench/timed_region.h"
#include "framework/block_fifo.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bench::steady;
constexpr std::uint64_t capacity = 441000; // the transport's
constexpr std::uint64_t burst = 64;

// One element at a time, both threads spinning; returns ns per element over the whole transfer.
template <typename Queue>
double back_to_back(std::uint64_t elements) {
    Queue queue(capacity);
    // Plain variables: lambdas below capture them (clang 14 cannot capture a structured binding).
    const std::pair<int, int> cores = bench::thread_cores();
    const int producer_core = cores.first;
    const int consumer_core = cores.second;
    const bench::pinned_scope pin(consumer_core);
    std::atomic<bool> go{false};
    std::thread producer([&] {
        bench::pin_this_thread(producer_core);
        while (!go.load(std::memory_order_acquire)) {}
        for (std::uint64_t i = 0; i < elements; ++i) {
            while (!queue.try_enqueue(static_cast<double>(i))) {}
        }
    });
    double sum = 0.0;
    const auto start = steady::now();
    go.store(true, std::memory_order_release);
    for (std::uint64_t received = 0; received < elements;) {
        double v;
        if (queue.try_dequeue(v)) {
            sum += v;
            ++received;
        }
    }
    const double ns = bench::ns_between(start, steady::now());
    producer.join();
    benchmark::DoNotOptimize(sum);
    return ns / static_cast<double>(elements);
}

// How a paced pass moves its elements.
enum class moves { one_at_a_time, in_runs };

template <typename Queue, moves how>
void put_burst(Queue& queue, const double* values) {
    if constexpr (how == moves::in_runs) {
        if (queue.try_enqueue_run(values, burst)) return;
    }
    for (std::uint64_t k = 0; k < burst; ++k) {
        while (!queue.try_enqueue(values[k])) {}
    }
}

template <typename Queue, moves how>
std::uint64_t take_all(Queue& queue, double& sum) {
    std::uint64_t n = 0;
    if constexpr (how == moves::in_runs) {
        double out[512];
        while (const std::uint64_t got = queue.try_dequeue_run(out, 512)) {
            for (std::uint64_t k = 0; k < got; ++k) sum += out[k];
            n += got;
        }
    } else {
        for (double v; queue.try_dequeue(v); ++n) sum += v;
    }
    return n;
}

struct paced_figures {
    double producer_ns = 0.0; // per element, within bursts
    double consumer_ns = 0.0; // per element, within drains that found something
};

// `bursts` bursts, one every `burst_period`; the consumer drains every 1 ms until it has them all.
template <typename Queue, moves how>
paced_figures paced(std::uint64_t bursts, std::chrono::nanoseconds burst_period) {
    Queue queue(capacity);
    // Plain variables: lambdas below capture them (clang 14 cannot capture a structured binding).
    const std::pair<int, int> cores = bench::thread_cores();
    const int producer_core = cores.first;
    const int consumer_core = cores.second;
    const bench::pinned_scope pin(consumer_core);
    paced_figures figures;
    std::thread producer([&] {
        bench::pin_this_thread(producer_core);
        bench::region_timer timer(bench::clock_pair_ns());
        double values[burst];
        auto due = steady::now();
        for (std::uint64_t b = 0; b < bursts; ++b) {
            for (std::uint64_t k = 0; k < burst; ++k) values[k] = static_cast<double>(b * burst + k);
            due += burst_period;
            std::this_thread::sleep_until(due);
            timer.start();
            put_burst<Queue, how>(queue, values);
            timer.stop(burst);
        }
        figures.producer_ns = timer.ns_per_item();
    });
    bench::region_timer timer(bench::clock_pair_ns());
    double sum = 0.0;
    auto due = steady::now();
    for (std::uint64_t received = 0; received < bursts * burst;) {
        due += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(due);
        timer.start();
        const std::uint64_t n = take_all<Queue, how>(queue, sum);
        if (n > 0) timer.stop(n);
        received += n;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    figures.consumer_ns = timer.ns_per_item();
    return figures;
}

using block_queue = quaddle::mirt::block_fifo<double>;
using classic_queue = classic_spsc_ring<double>;

void BM_BackToBack(benchmark::State& state) {
    constexpr std::uint64_t elements = 1u << 22;
    double block_ns = 0.0;
    double classic_ns = 0.0;
    bool block_first = true;
    for (auto _ : state) {
        if (block_first) block_ns += back_to_back<block_queue>(elements);
        classic_ns += back_to_back<classic_queue>(elements);
        if (!block_first) block_ns += back_to_back<block_queue>(elements);
        block_first = !block_first;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["block_fifo_ns"] = block_ns / n;
    state.counters["classic_ns"] = classic_ns / n;
    state.counters["classic_over_block_fifo"] = classic_ns / block_ns;
}
BENCHMARK(BM_BackToBack)->Iterations(3)->Unit(benchmark::kMillisecond);

// Both queues element by element, and block_fifo in runs, in one iteration.
void paced_benchmark(benchmark::State& state, std::uint64_t bursts, std::chrono::nanoseconds period) {
    paced_figures block{};
    paced_figures classic{};
    paced_figures runs{};
    bool block_first = true;
    const auto add = [](paced_figures& to, const paced_figures& f) {
        to.producer_ns += f.producer_ns;
        to.consumer_ns += f.consumer_ns;
    };
    for (auto _ : state) {
        if (block_first) add(block, paced<block_queue, moves::one_at_a_time>(bursts, period));
        add(classic, paced<classic_queue, moves::one_at_a_time>(bursts, period));
        if (!block_first) add(block, paced<block_queue, moves::one_at_a_time>(bursts, period));
        add(runs, paced<block_queue, moves::in_runs>(bursts, period));
        block_first = !block_first;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["push_block_fifo_ns"] = block.producer_ns / n;
    state.counters["push_classic_ns"] = classic.producer_ns / n;
    state.counters["push_classic_over_block_fifo"] = classic.producer_ns / block.producer_ns;
    state.counters["take_block_fifo_ns"] = block.consumer_ns / n;
    state.counters["take_classic_ns"] = classic.consumer_ns / n;
    state.counters["take_classic_over_block_fifo"] = classic.consumer_ns / block.consumer_ns;
    state.counters["push_runs_ns"] = runs.producer_ns / n;
    state.counters["take_runs_ns"] = runs.consumer_ns / n;
}

void BM_Bursts(benchmark::State& state) { paced_benchmark(state, 8000, std::chrono::microseconds(50)); }
BENCHMARK(BM_Bursts)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AudioRate(benchmark::State& state) { paced_benchmark(state, 300, std::chrono::nanoseconds(1333333)); }
BENCHMARK(BM_AudioRate)->Iterations(3)->Unit(benchmark::kMillisecond);

// Resident memory of the process in KiB.
double resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// What a FIFO of the transport's capacity keeps resident: just built, and after 100000 elements
// passed through it one at a time, as a drain that keeps up sees them. 64 FIFOs per iteration,
// so that a page more or less does not decide the figure.
void BM_ResidentPerFifo(benchmark::State& state) {
    constexpr int fifos = 64;
    double created = 0.0;
    double steady = 0.0;
    for (auto _ : state) {
        const double before = resident_kib();
        std::vector<std::unique_ptr<block_queue>> queues;
        for (int i = 0; i < fifos; ++i) queues.push_back(std::make_unique<block_queue>(capacity));
        created += (resident_kib() - before) / fifos;
        for (auto& q : queues) {
            for (int k = 0; k < 100000; ++k) {
                double v = 0.0;
                q->try_enqueue(static_cast<double>(k));
                q->try_dequeue(v);
                benchmark::DoNotOptimize(v);
            }
        }
        steady += (resident_kib() - before) / fifos;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["resident_kib_created"] = created / n;
    state.counters["resident_kib_steady"] = steady / n;
}
BENCHMARK(BM_ResidentPerFifo)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
