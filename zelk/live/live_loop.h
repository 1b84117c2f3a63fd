// live_loop.h -- the main loops of `zelk live`: they end at the host's interrupt (which live's
// signals raise, see live_command.cpp), the end of --duration or the server going away, with a session
// tick between.
//   - With a window, on GLib's default main context (the window's): a tick every few
//     milliseconds. An error in a tick stops the loop and is rethrown from run(), so nothing
//     escapes through GLib's C callbacks.
//   - Headless, the runtime's own main-thread loop (run_one_wake), which sleeps until work comes.
// Main thread.
#pragma once

#include "zelk/live/live_session.h"

#include <exception>
#include <functional>

typedef struct _GMainLoop GMainLoop;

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
    static int tick(void* self);

    live_session& session_;
    GMainLoop* loop_ = nullptr;
    std::function<void()> after_tick_;
    std::exception_ptr failure_;
    unsigned source_ = 0;
};

} // namespace zelk::live
