// live_loop.h -- the main loops of `zelk live`: they end at the host's interrupt (which live's
// signals raise, see live_command.cpp), the end of --duration or the server going away, with a session
// tick between.
//   - With a window, on GLib's default main context (the window's), which sleeps in the runtime's
//     own wait rather than in a poll of its own: the host's wake-ups (its clocks, which it serves
//     with the audio's arrivals, and work queued from other threads) wake the window's loop too,
//     and a tick follows each of them, as headless. The wait also watches GLib's descriptors
//     (the display's events among them: zelk::run_one_wake_watching) and never lasts past
//     GLib's next timer nor the session's next due tick. An error in a tick stops the loop and is rethrown
//     from run(), so nothing escapes through GLib's C callbacks.
//   - Headless, the runtime's own main-thread loop (run_one_wake), which sleeps until work comes.
// Main thread.
#pragma once

#include "zelk/live/live_session.h"

#include <exception>
#include <functional>

typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;
typedef struct _GPollFD GPollFD;

namespace zelk::live {

class live_loop {
public:
    explicit live_loop(live_session& session);
    ~live_loop();
    live_loop(const live_loop&) = delete;
    live_loop& operator=(const live_loop&) = delete;

    // Called after every tick (the window refreshes its status line and its picture).
    void on_tick(std::function<void()> call) { after_tick_ = std::move(call); }
    // Runs until stop(), zelk::interrupt() or the end of --duration; rethrows what a tick threw.
    void run();
    // The same without GLib, for --headless.
    static void run_headless(live_session& session);
    void stop();
    // Runs `call` now, or stops the loop with what it throws (for the window's callbacks).
    void guarded(const std::function<void()>& call);

private:
    struct tick_source;
    // GLib's wait: the runtime's, then a look at GLib's own descriptors.
    static int wait(GPollFD* descriptors, unsigned count, int timeout_ms);
    void tick();

    live_session& session_;
    GMainLoop* loop_ = nullptr;
    GSource* source_ = nullptr;
    std::function<void()> after_tick_;
    std::exception_ptr failure_;
};

} // namespace zelk::live
