#pragma once
// Two-thread benchmarks pin each of their threads to a core of its own, so the figures do not
// depend on where the scheduler happens to put them. NORV_BENCH_CORES="a,b" chooses the cores;
// by default they are the last two this process may run on.

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <utility>
#include <vector>

namespace bench {

// The producer's core, then the consumer's.
inline std::pair<int, int> thread_cores() {
    if (const char* chosen = std::getenv("NORV_BENCH_CORES")) {
        int a = -1;
        int b = -1;
        if (std::sscanf(chosen, "%d,%d", &a, &b) == 2 && a >= 0 && b >= 0) return {a, b};
        std::fprintf(stderr, "NORV_BENCH_CORES must be two core numbers, \"a,b\"; using the default\n");
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &allowed)) cores.push_back(c);
        }
    }
    if (cores.size() < 2) return {0, 0};
    return {cores[cores.size() - 2], cores.back()};
}

// Pins the calling thread to `core`; false (and the thread left as it was) if that fails.
inline bool pin_this_thread(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Pins the calling thread for the lifetime of the object, restoring its previous cores after.
class pinned_scope {
public:
    explicit pinned_scope(int core) {
        had_mask_ = pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_) == 0;
        pin_this_thread(core);
    }
    ~pinned_scope() {
        if (had_mask_) pthread_setaffinity_np(pthread_self(), sizeof previous_, &previous_);
    }
    pinned_scope(const pinned_scope&) = delete;
    pinned_scope& operator=(const pinned_scope&) = delete;

private:
    cpu_set_t previous_{};
    bool had_mask_ = false;
};

} // namespace bench
