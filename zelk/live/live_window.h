// live_window.h -- the window of `zelk live`: the box, painted by the host's own view code at
// the window's scale factor, with the window's own readouts around it (the values at the top
// and bottom edges, time and value per division, the trigger, the measurements); an inspector
// of its attributes, which can be hidden; a status line with what feeds each input and the
// counters; a console strip with what the object posts. Titled "zelk live: BOX TEXT", window
// class "zelk". Keys (see key_help): they reach the scope whatever control was used last, but
// an entry being edited, which Escape or a click on the box leaves. Closing the window quits
// too. Main thread.
#pragma once

#include "zelk/live/inspector.h"
#include "zelk/live/live_loop.h"
#include "zelk/live/live_session.h"
#include "zelk/live/readouts.h"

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
    GtkWidget* make_box_area();
    GtkWidget* make_box_column();
    GtkWidget* make_status_row();
    GtkWidget* make_console();
    void make_inspector();
    void take_keys();
    void set_first_size();

    static void draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, void* self);
    static void resized(GtkWidget* area, int width, int height, void* self);
    static int key_pressed(void* controller, unsigned keyval, unsigned keycode, unsigned state, void* self);
    // A scope key; false when `keyval` is none.
    bool scope_key(unsigned keyval);
    // The focus is in a text being edited (an inspector entry), which keeps the keys.
    bool editing() const;
    static int close_requested(GtkWidget* window, void* self);

    void after_tick();
    void toggle(const char* attribute);
    // Sends `selector` as a message box would, when the class takes it; otherwise nothing.
    void send_if_understood(const char* selector);
    void save_picture();
    void add_console_line(const std::string& text);
    void show_inspector(bool shown);
    // Every readout, the measurements' levels included; their frequency too with
    // `new_frequency`, which costs far more than the rest.
    void refresh_readouts(bool new_frequency = true);
    // The readouts but the measurements.
    void refresh_status();
    // The display went away under the window: the run ends as a lost server ends it.
    static void display_lost();

    live_session& session_;
    live_loop& loop_;
    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* console_ = nullptr;
    GtkWidget* inputs_ = nullptr;       // what feeds each input
    GtkWidget* scale_ = nullptr;        // time and value per division
    GtkWidget* trigger_ = nullptr;      // the trigger's state and level
    GtkWidget* measured_ = nullptr;     // the measurements strip
    GtkWidget* top_value_ = nullptr;    // the value at the box's top edge
    GtkWidget* bottom_value_ = nullptr; // and at its bottom edge
    GtkWidget* key_help_ = nullptr;
    GtkWidget* inspector_side_ = nullptr; // the inspector and its separator
    GtkWidget* inspector_button_ = nullptr;
    std::unique_ptr<inspector> inspector_;
    int64_t shown_paints_ = -1;
    double status_shown_ms_ = -1e9;
    double measured_ms_ = -1e9; // when the frequency was last worked out
    bool fixed_scale_ = false;  // --scale given: the window's own factor does not apply
    double view_scale_ = 1;     // the scale the view paints at
    bool shown_ = false;        // the box has been drawn once
    readouts readouts_;
};

} // namespace zelk::live
