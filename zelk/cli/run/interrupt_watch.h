// interrupt_watch.h -- the signals that ask zelk to stop: every one whose default action ends
// the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, ...).
//
// While an interrupt_watch lives, those signals only set a flag; check() turns the flag into
// an `interrupted` exception, so that the work stops at a point where unwinding removes the
// staged outputs as any error does. The process exits with 128 + the signal's number, as a
// shell reports a program the signal ended.
// The main thread may be held up where it cannot look (an object's routine that does not
// return, a clock that keeps firing): when it has not taken the stop up within grace_ms, a
// watchdog thread removes the staged outputs' temporary files itself (see staged_output.h),
// says so and ends the process with the same status. Once the outputs are in place it leaves
// the render to finish.
// A signal the process was started with ignored (nohup's SIGHUP, a shell's `trap '' PIPE`) or
// that some library already handles is left as it is; SIGINT and SIGQUIT, which a shell ignores
// in a script's background jobs by itself, are taken all the same. The faults a program raises on itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not watched: a handler that
// returns from one would only meet it again.
// One at a time; main thread (the handler runs on whichever thread the signal reaches and
// touches nothing but the flags and a pipe).
#pragma once

#include "zelk/cli/text/usage_error.h"

#include <csignal>
#include <initializer_list>
#include <thread>
#include <vector>

namespace zelk::cli {

class interrupt_watch {
public:
    // How long the main thread has to take a stop up before the watchdog ends the process.
    static constexpr int grace_ms = 50;

    // `on_signal`, when given, is called from the signal handler as well: it must be safe
    // there (the host's interrupt, which makes its run loop return early).
    // `ending`: signals that end the run as its own end would (live's SIGINT and SIGTERM)
    // instead of stopping it: the first of them only calls on_signal and makes ending()
    // true; one more of them after that stops the run as any other signal does.
    explicit interrupt_watch(void (*on_signal)() = nullptr, std::initializer_list<int> ending = {});
    ~interrupt_watch(); // stops the watchdog and puts the earlier handlers back
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    // The number of the first stopping signal that came, or 0.
    int pending() const;
    // Throws interrupted when a stopping signal came (and tells the watchdog it was seen).
    void check() const;
    // One of the `ending` signals came.
    bool ending() const;

    // The signals watched: those whose default action ends the process, less the faults.
    static std::vector<int> stopping_signals();

private:
    struct taken {
        int number;
        struct sigaction previous;
    };
    std::vector<taken> taken_;
    std::thread watchdog_;
};

} // namespace zelk::cli
