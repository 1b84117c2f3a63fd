// host_time.cpp -- virtual and wall-clock host time, and the platform counter that follows it.
#include "zelk/runtime/host_time.h"

#include "host/platform.h"
#include "host_kit/console.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace zelk::detail {

namespace {

using steady = std::chrono::steady_clock;

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

struct time_state {
    std::atomic<clock_mode> mode{clock_mode::virtual_time};
    std::atomic<double> virtual_ms{0.0};
    // Real time: host ns = base_host_ns + (steady ns - base_steady_ns).
    std::atomic<int64_t> base_host_ns{0};
    std::atomic<int64_t> base_steady_ns{0};
};

time_state& state() {
    static time_state* s = new time_state;
    return *s;
}

const std::thread::id& main_id() {
    static const std::thread::id id = std::this_thread::get_id();
    return id;
}

// The loading thread is the main thread: record it before anything else can run.
__attribute__((constructor)) void record_main_thread() { (void)main_id(); }

} // namespace

namespace {

// Set while the thread serves a turn lent by the main thread, which sleeps meanwhile.
thread_local bool playing_main = false;

} // namespace

bool on_main_thread() { return playing_main || std::this_thread::get_id() == main_id(); }

void play_main_thread(bool on) { playing_main = on; }

clock_mode time_mode() { return state().mode.load(std::memory_order_acquire); }

int64_t host_now_ns() {
    time_state& s = state();
    if (time_mode() == clock_mode::virtual_time)
        return std::llround(s.virtual_ms.load(std::memory_order_acquire) * 1e6);
    return s.base_host_ns.load(std::memory_order_acquire) +
           (steady_ns() - s.base_steady_ns.load(std::memory_order_acquire));
}

double host_now_ms() {
    time_state& s = state();
    if (time_mode() == clock_mode::virtual_time) return s.virtual_ms.load(std::memory_order_acquire);
    return static_cast<double>(host_now_ns()) / 1e6;
}

void set_virtual_now(double ms) {
    time_state& s = state();
    if (ms > s.virtual_ms.load(std::memory_order_relaxed)) s.virtual_ms.store(ms, std::memory_order_release);
}

void switch_time_mode(clock_mode mode) {
    time_state& s = state();
    if (mode == time_mode()) return;
    if (mode == clock_mode::real_time) {
        s.base_host_ns.store(std::llround(s.virtual_ms.load() * 1e6), std::memory_order_release);
        s.base_steady_ns.store(steady_ns(), std::memory_order_release);
    } else {
        s.virtual_ms.store(host_now_ms(), std::memory_order_release);
    }
    s.mode.store(mode, std::memory_order_release);
}

} // namespace zelk::detail

extern "C" {

// Nanosecond ticks of host time: virtual time moves them only when the host clock advances.
int64_t platform_monotonic_counter(void) { return zelk::detail::host_now_ns(); }

int64_t platform_monotonic_frequency(void) { return 1000000000; }

int32_t host_is_main_thread(void) { return zelk::detail::on_main_thread() ? 1 : 0; }

} // extern "C"

namespace zelk {

clock_mode current_clock_mode() { return detail::time_mode(); }

double now_ms() { return detail::host_now_ms(); }

} // namespace zelk
