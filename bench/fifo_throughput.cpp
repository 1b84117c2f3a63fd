// Two-thread throughput of block_fifo beside a mutex-protected std::deque and a plain memcpy of
// the same bytes, all measured in the same run. The benchmark's own time is the FIFO's. A second
// benchmark moves the same elements through the FIFO in runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/block_fifo.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr std::uint64_t elements = 1u << 22;  // 32 MiB of doubles per pass

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One producer thread hands `elements` doubles to the calling thread, one at a time.
double pass_through_fifo() {
    quaddle::mirt::block_fifo<double> fifo(441000);  // the transport's size
    const auto start = clock_type::now();
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < elements; ++i) {
            while (!fifo.try_enqueue(static_cast<double>(i))) {
            }
        }
    });
    double sum = 0.0;
    for (std::uint64_t received = 0; received < elements;) {
        double v;
        if (fifo.try_dequeue(v)) {
            sum += v;
            ++received;
        }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return seconds_since(start);
}

// The same transfer in runs, as the sample transport makes it: 64 in (element by element where a
// run does not fit the write block), up to 512 out.
double pass_through_fifo_in_runs() {
    constexpr std::uint64_t run_in = 64;
    constexpr std::uint64_t run_out = 512;
    quaddle::mirt::block_fifo<double> fifo(441000);
    const auto start = clock_type::now();
    std::thread producer([&] {
        double run[run_in];
        for (std::uint64_t i = 0; i < elements; i += run_in) {
            for (std::uint64_t k = 0; k < run_in; ++k) run[k] = static_cast<double>(i + k);
            if (fifo.try_enqueue_run(run, run_in)) continue;
            for (const double v : run) {
                while (!fifo.try_enqueue(v)) {
                }
            }
        }
    });
    double sum = 0.0;
    double out[run_out];
    for (std::uint64_t received = 0; received < elements;) {
        const std::uint64_t n = fifo.try_dequeue_run(out, run_out);
        for (std::uint64_t k = 0; k < n; ++k) sum += out[k];
        received += n;
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return seconds_since(start);
}

double pass_through_locked_deque() {
    std::mutex lock;
    std::deque<double> queue;
    const auto start = clock_type::now();
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < elements; ++i) {
            const std::lock_guard<std::mutex> guard(lock);
            queue.push_back(static_cast<double>(i));
        }
    });
    double sum = 0.0;
    for (std::uint64_t received = 0; received < elements;) {
        const std::lock_guard<std::mutex> guard(lock);
        if (!queue.empty()) {
            sum += queue.front();
            queue.pop_front();
            ++received;
        }
    }
    producer.join();
    benchmark::DoNotOptimize(sum);
    return seconds_since(start);
}

double copy_with_memcpy(const std::vector<double>& from, std::vector<double>& to) {
    const auto start = clock_type::now();
    std::memcpy(to.data(), from.data(), from.size() * sizeof(double));
    benchmark::ClobberMemory();
    return seconds_since(start);
}

void BM_fifo_two_threads(benchmark::State& state) {
    std::vector<double> from(elements, 1.0);
    std::vector<double> to(elements, 0.0);
    double fifo_time = 0.0;
    double deque_time = 0.0;
    double memcpy_time = 0.0;
    for (auto _ : state) {
        const double t = pass_through_fifo();
        state.SetIterationTime(t);
        fifo_time += t;
        deque_time += pass_through_locked_deque();
        memcpy_time += copy_with_memcpy(from, to);
    }
    const double total = static_cast<double>(elements) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    state.counters["fifo_elem_per_s"] = total / fifo_time;
    state.counters["deque_elem_per_s"] = total / deque_time;
    state.counters["memcpy_elem_per_s"] = total / memcpy_time;
    state.counters["fifo_over_deque"] = deque_time / fifo_time;    // > 1: the FIFO is that many times faster
    state.counters["fifo_over_memcpy"] = memcpy_time / fifo_time;  // share of memcpy speed reached
}
BENCHMARK(BM_fifo_two_threads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_fifo_two_threads_runs(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(pass_through_fifo_in_runs());
    state.SetItemsProcessed(static_cast<std::int64_t>(elements * state.iterations()));
}
BENCHMARK(BM_fifo_two_threads_runs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
