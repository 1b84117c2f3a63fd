#include "zelk/live/live_loop.h"

#include <algorithm>
#include <glib.h>
#include <poll.h>

namespace zelk::live {
namespace {

// Both loops sleep in the runtime's own wait, the window's with GLib's descriptors (the
// display's connection among them) and GLib's next timer watched beside the host's wake-ups (see
// live_loop.h). The tick (the server's news, --set, frames, the clock) follows each wake-up, or
// comes when the next timed change, frame or the end of the run is due, or after idle_tick_ms
// when nothing woke the loop: the tick adds no wake-up of its own while the host has work. With
// a JACK server the audio's thread serves the host's turns while the main thread sleeps, so the
// main thread wakes for the box's paints (if any), the display and GLib's timers, not for every
// buffer. Each turn of either loop runs a bounded share of the queued work (see
// zelk::run_pending), so however slow the box's paints the loops come back to the signals and to
// --duration within a few tens of milliseconds (and the routine running then): slow paints come
// late, they never hold the loop. A window flooded with events still ticks every tick_ms.
constexpr double tick_ms = 10;
// Without a wake-up of the host, of the display, of GLib's timers, the next timed change, frame
// or the end of the run, the tick looks at the server's news this often.
constexpr double idle_tick_ms = 100;

} // namespace

// Ready after each of the host's wake-ups, and tick_ms after the last tick whatever GLib was
// busy with, so a window flooded with events still serves the box.
struct live_loop::tick_source {
    GSource base;
    live_loop* loop;
    bool woke;
    double ticked_ms;

    static bool due(GSource* source) {
        auto* self = reinterpret_cast<tick_source*>(source);
        return self->woke || zelk::now_ms() - self->ticked_ms >= tick_ms;
    }
    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1; // the wait itself comes back for the next tick
        return due(source);
    }
    static gboolean check(GSource* source) { return due(source); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        auto* self = reinterpret_cast<tick_source*>(source);
        self->woke = false;
        self->ticked_ms = zelk::now_ms();
        self->loop->tick();
        return G_SOURCE_CONTINUE;
    }
    static inline GSourceFuncs funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
};

namespace {

// The tick source of the loop that runs, which the wait marks; one window runs at a time.
GSource* waiting = nullptr;

} // namespace

void live_loop::run_headless(live_session& session) {
    while (!zelk::interrupt_requested() && !session.duration_over() && !session.server_lost()) {
        zelk::run_one_wake(session.ms_to_next_tick(idle_tick_ms));
        session.tick();
    }
}

live_loop::live_loop(live_session& session) : session_(session), loop_(g_main_loop_new(nullptr, FALSE)) {
    source_ = g_source_new(&tick_source::funcs, sizeof(tick_source));
    auto* source = reinterpret_cast<tick_source*>(source_);
    source->loop = this;
    source->woke = false;
    source->ticked_ms = zelk::now_ms();
    g_source_attach(source_, nullptr);
    waiting = source_;
    g_main_context_set_poll_func(nullptr, &live_loop::wait);
}

live_loop::~live_loop() {
    g_main_context_set_poll_func(nullptr, nullptr); // GLib's own poll again
    waiting = nullptr;
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_loop_unref(loop_);
}

int live_loop::wait(GPollFD* descriptors, unsigned count, int timeout_ms) {
    int ready = g_poll(descriptors, count, 0);
    if (ready != 0 || timeout_ms == 0 || waiting == nullptr) return ready;
    auto* source = reinterpret_cast<tick_source*>(waiting);
    const double due = source->loop->session_.ms_to_next_tick(idle_tick_ms);
    const double longest = timeout_ms < 0 ? due : std::min<double>(timeout_ms, due);
    // GLib's descriptors are poll()'s on this system: the host's wait watches them itself.
    static_assert(sizeof(GPollFD) == sizeof(pollfd));
    zelk::run_one_wake_watching(longest, reinterpret_cast<pollfd*>(descriptors), static_cast<int>(count));
    source->woke = true;
    return g_poll(descriptors, count, 0);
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

void live_loop::tick() {
    guarded([this] {
        session_.tick();
        if (after_tick_) after_tick_();
        if (session_.duration_over() || zelk::interrupt_requested() || session_.server_lost()) stop();
    });
}

} // namespace zelk::live
