// The floor of a real-time host: a bare thread that sleeps until the end of each 64-frame block
// at 44.1 kHz and does nothing else, as an audio thread that paces itself does at the least. What
// it costs is what a wake-up costs this machine, so a real-time figure of `zelk bench --realtime`
// reads against it, measured in the same run.
//
// Counters, per second of wall time: cpu_ms (the process's CPU time in the kernel's accounting,
// /proc/self/stat's utime + stime, the accounting zelk reports) and wakes. The thread is pinned
// to a core of its own (NORV_BENCH_CORES, see pinned_threads.h), the main thread to another.

#include "bench/pinned_threads.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// The process's CPU time in ms as the kernel accounts it, in clock ticks (usually 10 ms).
double process_cpu_ms() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return 0;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The fields after the command name, which is in parentheses and may hold spaces.
    const char* after = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (text[i] == ')') after = text + i + 1;
    unsigned long utime = 0;
    unsigned long stime = 0;
    if (after == nullptr ||
        std::sscanf(after, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One iteration: a second of a thread waking once per block. Kernel accounting counts in ticks,
// so a figure needs several seconds (--benchmark_min_time) to read to better than a few ms.
void bare_block_thread(benchmark::State& state) {
    const auto [audio_core, main_core] = bench::thread_cores();
    bench::pin_this_thread(main_core);
    const double frames = static_cast<double>(state.range(0));
    const auto period = std::chrono::duration<double>(frames / 44100.0);
    double cpu = 0;
    double wall = 0;
    long wakes = 0;
    for (auto _ : state) {
        const double cpu_before = process_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        std::thread audio([&] {
            bench::pin_this_thread(audio_core);
            for (long k = 1;; ++k) {
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * k);
                if (due > start + std::chrono::seconds(1)) break;
                std::this_thread::sleep_until(due);
                ++wakes;
            }
        });
        audio.join();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += process_cpu_ms() - cpu_before;
    }
    state.counters["cpu_ms"] = cpu / wall;
    state.counters["wakes"] = static_cast<double>(wakes) / wall;
}

BENCHMARK(bare_block_thread)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
