// live_window.h -- the window of `zelk live`: the box, painted by the host's own view code at
// the window's scale factor; an inspector of its attributes; a status line with the counters;
// a console strip with what the object posts. Titled "zelk live: BOX TEXT", window class
// "zelk". Keys: space freezes (active), m switches the mode, t steps trigger_mode on and a
// sends arm (for classes that have them), s saves a PNG of the box, q quits, Escape gives the
// keys back to the box from an inspector entry; closing the window quits too. Main thread.
#pragma once

#include "zelk/live/inspector.h"
#include "zelk/live/live_loop.h"
#include "zelk/live/live_session.h"

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkDrawingArea GtkDrawingArea;
typedef struct _cairo cairo_t;

namespace zelk::live {

// Opens the display (GTK's initialisation); false when there is none to open.
bool window_available();

class live_window {
public:
    live_window(live_session& session, live_loop& loop);
    ~live_window();
    live_window(const live_window&) = delete;
    live_window& operator=(const live_window&) = delete;

private:
    static void draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, void* self);
    static void resized(GtkWidget* area, int width, int height, void* self);
    static int key_pressed(void* controller, unsigned keyval, unsigned keycode, unsigned state, void* self);
    static int close_requested(GtkWidget* window, void* self);

    void after_tick();
    void toggle(const char* attribute);
    // Sends `selector` as a message box would, when the class takes it; otherwise nothing.
    void send_if_understood(const char* selector);
    void save_picture();
    void add_console_line(const std::string& text);

    live_session& session_;
    live_loop& loop_;
    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* console_ = nullptr;
    std::unique_ptr<inspector> inspector_;
    int64_t shown_paints_ = -1;
    double status_shown_ms_ = -1e9;
    bool fixed_scale_ = false; // --scale given: the window's own factor does not apply
    double view_scale_ = 1;    // the scale the view paints at
    bool shown_ = false;       // the box has been drawn once
};

} // namespace zelk::live
