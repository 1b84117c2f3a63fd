#include "zelk/live/live_loop.h"

#include <csignal>
#include <glib-unix.h>
#include <glib.h>

namespace zelk::live {
namespace {

// Often enough for the box's paints (every "interval", 40 ms by default) to reach the screen
// within a frame; seldom enough to cost nothing next to the audio.
constexpr unsigned tick_ms = 4;

// Headless, the runtime's loop wakes for work as it comes; the tick only looks at the news
// (the server, --set, frames, the clock) and the signals.
constexpr double headless_tick_ms = 10;

extern "C" void stop_headless(int) { zelk::interrupt(); }

// SIGINT and SIGTERM end the run as --duration would, while it lives.
class stop_signals {
public:
    stop_signals() {
        struct sigaction action {};
        action.sa_handler = stop_headless;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
    }
    ~stop_signals() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
        zelk::clear_interrupt();
    }
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

} // namespace

void live_loop::run_headless(live_session& session) {
    stop_signals signals;
    while (!zelk::interrupt_requested() && !session.duration_over()) {
        zelk::run_for(headless_tick_ms);
        session.tick();
    }
}

live_loop::live_loop(live_session& session) : session_(session), loop_(g_main_loop_new(nullptr, FALSE)) {
    sources_[0] = g_timeout_add(tick_ms, &live_loop::tick, this);
    sources_[1] = g_unix_signal_add(SIGINT, &live_loop::stop_on_signal, this);
    sources_[2] = g_unix_signal_add(SIGTERM, &live_loop::stop_on_signal, this);
}

live_loop::~live_loop() {
    for (unsigned source : sources_) {
        if (source != 0) g_source_remove(source);
    }
    g_main_loop_unref(loop_);
}

void live_loop::run() {
    g_main_loop_run(loop_);
    if (failure_) std::rethrow_exception(failure_);
}

void live_loop::stop() { g_main_loop_quit(loop_); }

void live_loop::guarded(const std::function<void()>& call) {
    if (failure_) return;
    try {
        call();
    } catch (...) {
        failure_ = std::current_exception();
        stop();
    }
}

int live_loop::tick(void* self) {
    auto* loop = static_cast<live_loop*>(self);
    loop->guarded([loop] {
        loop->session_.tick();
        if (loop->after_tick_) loop->after_tick_();
        if (loop->session_.duration_over()) loop->stop();
    });
    return G_SOURCE_CONTINUE;
}

int live_loop::stop_on_signal(void* self) {
    static_cast<live_loop*>(self)->stop();
    return G_SOURCE_CONTINUE;
}

} // namespace zelk::live
