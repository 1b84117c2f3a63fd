// interrupt_watch.h -- the signals that ask zelk to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT).
//
// While an interrupt_watch lives, those signals only set a flag; check() turns the flag into
// an `interrupted` exception, so that the work stops at a point where unwinding removes the
// staged outputs as any error does. The process exits with 128 + the signal's number, as a
// shell reports a program the signal ended. One at a time; main thread (the handler runs on
// whichever thread the signal reaches and touches nothing but the flag).
#ifndef ZELK_CLI_INTERRUPT_WATCH_H
#define ZELK_CLI_INTERRUPT_WATCH_H

#include "zelk/cli/usage_error.h"

#include <csignal>
#include <iterator>

namespace zelk::cli {

class interrupt_watch {
public:
    interrupt_watch();
    ~interrupt_watch(); // puts the earlier handlers back
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    // The number of the first stopping signal that came, or 0.
    int pending() const;
    // Throws interrupted when a stopping signal came.
    void check() const {
        if (int signal = pending()) throw interrupted(signal);
    }

private:
    static constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[std::size(watched)] {};
};

} // namespace zelk::cli

#endif // ZELK_CLI_INTERRUPT_WATCH_H
