#include "zelk/cli/run/interrupt_watch.h"

#include "zelk/cli/run/staged_output.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

// Lock-free, so the handler may use them; the first signal wins.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<void (*)()>::is_always_lock_free);
// Set by check() once the main thread has taken the stop up.
std::atomic<bool> stop_seen{false};
// The signals that end the run rather than stop it (bit n - 1 for signal n), and whether one came.
std::atomic<uint64_t> ending_mask{0};
std::atomic<bool> ending_came{false};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The handler writes 1 to wake the watchdog for a stop, the destructor 0 for the end of the
// watch. Neither end is ever closed: a handler still running on another thread may be about to
// write, and a pipe without a reader would answer with SIGPIPE.
std::atomic<int> wake_fd{-1};
// Called by the handler after the flag is set; see the constructor.
std::atomic<void (*)()> signal_hook{nullptr};

uint64_t bit_of(int number) { return number >= 1 && number <= 64 ? uint64_t{1} << (number - 1) : 0; }

extern "C" void note_stop_signal(int number) {
    const int saved = errno; // the interrupted code may be about to read errno
    // The first ending signal asks for the run's own end; a second one insists.
    const bool ending = (ending_mask.load(std::memory_order_relaxed) & bit_of(number)) != 0 &&
                        !ending_came.exchange(true, std::memory_order_relaxed);
    if (!ending) {
        int none = 0;
        stop_signal.compare_exchange_strong(none, number, std::memory_order_relaxed);
    }
    if (auto hook = signal_hook.load(std::memory_order_relaxed)) hook();
    int fd = wake_fd.load(std::memory_order_relaxed);
    if (!ending && fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// The watchdog: sleeps until a signal (or the end of the watch), then gives the main thread
// grace_ms to take the stop up before it ends the process itself.
void watch(int read_end) {
    char byte = 0;
    ssize_t got;
    do {
        got = ::read(read_end, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0 || byte == 0) return; // the watch ended
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interrupt_watch::grace_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stop_seen.load(std::memory_order_acquire)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (stop_seen.load(std::memory_order_acquire) || !abandon_staged_outputs()) return;
    static const char message[] = "zelk: interrupted; no output written\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(interrupted(stop_signal.load(std::memory_order_relaxed)).exit_status());
}

} // namespace

std::vector<int> interrupt_watch::stopping_signals() {
    std::vector<int> numbers{SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};
#ifdef SIGSTKFLT
    numbers.push_back(SIGSTKFLT);
#endif
    // The real-time signals the C library leaves to programs.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
    return numbers;
}

interrupt_watch::interrupt_watch(void (*on_signal)(), std::initializer_list<int> ending) {
    signal_hook.store(on_signal, std::memory_order_relaxed);
    stop_signal.store(0, std::memory_order_relaxed);
    stop_seen.store(false, std::memory_order_relaxed);
    ending_came.store(false, std::memory_order_relaxed);
    uint64_t mask = 0;
    for (int number : ending) mask |= bit_of(number);
    ending_mask.store(mask, std::memory_order_relaxed);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        // Only the writing end is non-blocking: a handler must never wait for the pipe.
        ::fcntl(ends[0], F_SETFL, 0);
        wake_fd.store(ends[1], std::memory_order_relaxed);
        watchdog_ = std::thread(watch, ends[0]);
    }
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int number : stopping_signals()) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) != 0) continue;
        // Only what would otherwise end the process: a handler of someone else's stays, and so
        // does a signal ignored by choice (nohup, a trap). A shell ignores SIGINT and SIGQUIT
        // in a script's background jobs on its own: those are taken all the same, so that a
        // job sent one still stops cleanly.
        const bool ignored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
        const bool default_action = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL;
        if (!default_action && !(ignored && (number == SIGINT || number == SIGQUIT))) continue;
        if (::sigaction(number, &action, &previous) == 0) taken_.push_back({number, previous});
    }
}

interrupt_watch::~interrupt_watch() {
    for (auto it = taken_.rbegin(); it != taken_.rend(); ++it) ::sigaction(it->number, &it->previous, nullptr);
    int fd = wake_fd.exchange(-1, std::memory_order_relaxed);
    if (fd >= 0) {
        const char end = 0;
        [[maybe_unused]] ssize_t ignored = ::write(fd, &end, 1);
    }
    if (watchdog_.joinable()) watchdog_.join();
    ending_mask.store(0, std::memory_order_relaxed);
}

int interrupt_watch::pending() const { return stop_signal.load(std::memory_order_relaxed); }

void interrupt_watch::check() const {
    if (int signal = pending()) {
        stop_seen.store(true, std::memory_order_release);
        throw interrupted(signal);
    }
}

bool interrupt_watch::ending() const { return ending_came.load(std::memory_order_relaxed); }

} // namespace zelk::cli
