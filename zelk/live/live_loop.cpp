#include "zelk/live/live_loop.h"

#include <glib.h>

namespace zelk::live {
namespace {

// Often enough for the box's paints (every "interval", 40 ms by default) to reach the screen
// within a frame; seldom enough to cost nothing next to the audio.
constexpr unsigned tick_ms = 4;

// Headless, the runtime's loop wakes for work as it comes, and the tick (the server's news,
// --set, frames, the clock) follows each of its wake-ups, the audio's arrivals included, or
// comes after headless_tick_ms when nothing woke it: the tick adds no wake-up of its own while
// audio flows. Each turn of either loop runs a bounded share of the queued work (see
// zelk::run_pending), so however slow the box's paints the loops come back to the signals and
// to --duration within a few tens of milliseconds (and the routine running then): slow paints
// come late, they never hold the loop.
constexpr double headless_tick_ms = 10;

} // namespace

void live_loop::run_headless(live_session& session) {
    while (!zelk::interrupt_requested() && !session.duration_over() && !session.server_lost()) {
        zelk::run_one_wake(headless_tick_ms);
        session.tick();
    }
}

live_loop::live_loop(live_session& session) : session_(session), loop_(g_main_loop_new(nullptr, FALSE)) {
    source_ = g_timeout_add(tick_ms, &live_loop::tick, this);
}

live_loop::~live_loop() {
    if (source_ != 0) g_source_remove(source_);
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
        if (loop->session_.duration_over() || zelk::interrupt_requested() || loop->session_.server_lost()) loop->stop();
    });
    return G_SOURCE_CONTINUE;
}

} // namespace zelk::live
