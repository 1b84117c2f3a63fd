/*
 * Turns stopping signals into one process-wide flag that the handler sets and pending() reads,
 * with the constructor and destructor swapping the handlers in and out.
 */
#include "zelk/cli/interrupt_watch.h"

#include <atomic>

namespace zelk::cli {
namespace {

// Lock-free, so the handler may set it; the first signal wins.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_stop_signal(int number) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, number, std::memory_order_relaxed);
}

} // namespace

interrupt_watch::interrupt_watch() {
    // Cleared before the handlers go in; clearing afterwards could wipe out a signal that had just
    // arrived.
    stop_signal.store(0, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(watched); ++i) ::sigaction(watched[i], &action, &previous_[i]);
}

interrupt_watch::~interrupt_watch() {
    for (size_t i = 0; i < std::size(watched); ++i) ::sigaction(watched[i], &previous_[i], nullptr);
}

int interrupt_watch::pending() const { return stop_signal.load(std::memory_order_relaxed); }

} // namespace zelk::cli
