#include "zelk/live/live_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace zelk::live {
namespace {

// Often enough for the box's paints (every "interval", 40 ms by default) to reach the screen
// within a frame; seldom enough to cost nothing next to the audio.
constexpr unsigned tick_ms = 4;

} // namespace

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
