#include "zelk/live/live_window.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/run_steps.h"
#include "zelk/cli/run/staged_output.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/live/widget_dump.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif
#include <string>
#include <unistd.h>

namespace zelk::live {
namespace {

constexpr double status_every_ms = 250;
constexpr double frequency_every_ms = 1000;
constexpr int console_lines_kept = 200;
constexpr int inspector_width = 360;

const char* const key_help_text =
    "space  freeze or run (active)\n"
    "m  history or trigger mode\n"
    "t  next trigger mode    a  arm (single mode)\n"
    "s  save a PNG of the box\n"
    "i  hide or show the inspector\n"
    "? or F1  this list\n"
    "Escape or a click on the box  leave an entry\n"
    "q, Ctrl+Q, Ctrl+W  quit";

// "zelk-live-20261224-141502.png" in the current folder, "-2", "-3", ... when taken.
std::string timestamped_name() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string("zelk-live-") + stamp + ".png";
    for (int n = 2; std::filesystem::exists(name); ++n)
        name = std::string("zelk-live-") + stamp + "-" + std::to_string(n) + ".png";
    return name;
}

// The window showing now, for the handler of a lost display.
live_window* showing = nullptr;
void (*on_display_lost)() = nullptr;

#ifdef GDK_WINDOWING_X11
// The X server went away under the window (it was stopped, or its session ended). Xlib ends the
// process when this returns, and nothing can unwind through it: the run ends here, with what it
// kept written as when a JACK server goes away, and the status of every other error.
int x_server_gone(Display* display) {
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::string message = "zelk: the X server went away";
    if (name != nullptr && *name != 0) message += std::string(" (display ") + name + ")";
    // As for a lost JACK server: the user learns the run's outputs are not lost.
    message += "; what was kept until then is written\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    if (on_display_lost != nullptr) on_display_lost();
    if (zelk::cli::abandon_staged_outputs()) {
        const char* none = "zelk: no output written\n";
        ignored = ::write(STDERR_FILENO, none, std::strlen(none));
    }
    ::_exit(zelk::cli::error_exit_status);
}
#endif

} // namespace

bool window_available() {
    // The window class, which scripts and window managers look for.
    g_set_prgname("zelk");
    // Without a session bus there is no accessibility bus to reach: GTK would only warn of it.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) ::setenv("GTK_A11Y", "none", 0);
    // Without a GPU (Xvfb, a remote display) GTK's GL renderer draws through Mesa's software
    // rasteriser, which starts a thread per core and wakes every one of them several times a
    // frame to share out one window's pixels: on fifteen cores that costs more than the
    // drawing. The window's frames are few (one per paint of the box) and one thread draws
    // them in time. A GPU's driver never reads this; a value the user set stays.
    ::setenv("LP_NUM_THREADS", "1", 0);
    if (!gtk_init_check()) return false;
#ifdef GDK_WINDOWING_X11
    // After GTK's own handler, which would end the process with status 1 and nothing said.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&x_server_gone);
#endif
    return true;
}

live_window::live_window(live_session& session, live_loop& loop)
    : session_(session),
      loop_(loop),
      fixed_scale_(session.options().render.scale != 1.0),
      readouts_(session.object(), session.description()) {
    window_ = gtk_window_new();
    std::string title = "zelk live: " + session.options().render.box_text;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    make_inspector();
    GtkWidget* all = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(all), make_box_column());
    gtk_box_append(GTK_BOX(all), inspector_side_);
    gtk_window_set_child(GTK_WINDOW(window_), all);
    take_keys();
    g_signal_connect(window_, "close-request", G_CALLBACK(&live_window::close_requested), this);
    set_first_size();

    session.set_console_listener([this](const zelk::console_line& line) {
        std::string source = line.class_name.empty() ? "zelk" : line.class_name;
        const char* level = line.level == zelk::console_level::error     ? "error: "
                            : line.level == zelk::console_level::warning ? "warning: "
                                                                         : "";
        add_console_line(source + ": " + level + line.text);
    });
    session.set_outlet_listener(
        [this](int outlet, const zelk::outlet_message& message) { readouts_.note_outlet_message(outlet, message); });
    loop.on_tick([this] { after_tick(); });
    showing = this;
    on_display_lost = &live_window::display_lost;
    refresh_readouts();
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(area_);
}

GtkWidget* live_window::make_box_area() {
    area_ = gtk_drawing_area_new();
    gtk_widget_set_focusable(area_, TRUE);
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &live_window::draw, this, nullptr);
    g_signal_connect(area_, "resize", G_CALLBACK(&live_window::resized), this);
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect_swapped(click, "pressed", G_CALLBACK(gtk_widget_grab_focus), area_);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));
    return area_;
}

namespace {

// A readout line that changes with the settings: it wraps rather than holding the window wide.
GtkWidget* readout_label() {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_set_margin_start(label, 6);
    return label;
}

// A readout that changes while the scope runs (its levels, its trigger's state, the counters):
// one line whose size does not follow its text, so a new text is only drawn again. A label's
// new text lays the whole window out again, the inspector's every row with it.
GtkWidget* running_readout() {
    GtkWidget* line = gtk_inscription_new("");
    gtk_inscription_set_xalign(GTK_INSCRIPTION(line), 0);
    gtk_inscription_set_min_lines(GTK_INSCRIPTION(line), 1);
    gtk_inscription_set_nat_lines(GTK_INSCRIPTION(line), 1);
    gtk_inscription_set_text_overflow(GTK_INSCRIPTION(line), GTK_INSCRIPTION_OVERFLOW_ELLIPSIZE_END);
    gtk_widget_set_hexpand(line, TRUE);
    gtk_widget_set_margin_start(line, 6);
    return line;
}

} // namespace

GtkWidget* live_window::make_box_column() {
    // The values at the box's top and bottom edges, beside it.
    top_value_ = gtk_label_new("");
    bottom_value_ = gtk_label_new("");
    gtk_widget_set_valign(top_value_, GTK_ALIGN_START);
    gtk_widget_set_valign(bottom_value_, GTK_ALIGN_END);
    gtk_widget_set_vexpand(bottom_value_, TRUE);
    gtk_label_set_xalign(GTK_LABEL(top_value_), 1);
    gtk_label_set_xalign(GTK_LABEL(bottom_value_), 1);
    GtkWidget* axis = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(axis, 4);
    gtk_box_append(GTK_BOX(axis), top_value_);
    gtk_box_append(GTK_BOX(axis), bottom_value_);
    GtkWidget* box_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_append(GTK_BOX(box_row), axis);
    gtk_box_append(GTK_BOX(box_row), make_box_area());

    scale_ = readout_label();
    trigger_ = running_readout();
    measured_ = running_readout();
    key_help_ = gtk_label_new(key_help_text);
    gtk_label_set_xalign(GTK_LABEL(key_help_), 0);
    gtk_widget_set_margin_start(key_help_, 6);
    gtk_widget_set_visible(key_help_, FALSE);

    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    for (GtkWidget* part : {box_row, scale_, trigger_, measured_, key_help_, make_status_row(), make_console()})
        gtk_box_append(GTK_BOX(left), part);
    return left;
}

GtkWidget* live_window::make_status_row() {
    inputs_ = readout_label();
    status_ = running_readout();
    inspector_button_ = gtk_toggle_button_new_with_label("Inspector");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(inspector_button_), TRUE);
    gtk_widget_set_tooltip_text(inspector_button_, "hide or show the inspector (i)");
    // Tab goes from the box straight to the inspector.
    gtk_widget_set_focusable(inspector_button_, FALSE);
    gtk_widget_set_focus_on_click(inspector_button_, FALSE);
    g_signal_connect(inspector_button_, "toggled", G_CALLBACK(+[](GtkToggleButton* button, live_window* w) {
                         w->show_inspector(gtk_toggle_button_get_active(button));
                     }),
                     this);
    GtkWidget* counters = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_append(GTK_BOX(counters), status_);
    gtk_box_append(GTK_BOX(counters), inspector_button_);
    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_append(GTK_BOX(rows), inputs_);
    gtk_box_append(GTK_BOX(rows), counters);
    return rows;
}

GtkWidget* live_window::make_console() {
    console_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(console_), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(console_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(console_), TRUE);
    gtk_widget_set_focusable(console_, FALSE);
    GtkWidget* console_scroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(console_scroll), console_);
    gtk_widget_set_size_request(console_scroll, -1, 72);
    gtk_widget_set_can_focus(console_scroll, FALSE);
    return console_scroll;
}

void live_window::make_inspector() {
    inspector_ = std::make_unique<inspector>(session_.object(), session_.description(),
                                             [this](const std::string& name, const zelk::atom_list& values) {
                                                 bool ok = false;
                                                 loop_.guarded([&] { ok = session_.set_attribute(name, values); });
                                                 refresh_readouts();
                                                 return ok;
                                             });
    gtk_widget_set_size_request(inspector_->widget(), inspector_width, -1);
    gtk_widget_set_hexpand(inspector_->widget(), FALSE); // the box takes the window's extra width
    inspector_side_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(inspector_side_), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    gtk_box_append(GTK_BOX(inspector_side_), inspector_->widget());
}

void live_window::take_keys() {
    // Before the focused widget sees them: the scope's keys work whatever control was used
    // last (a drop-down, a switch, a colour button keep the focus after use); only an entry
    // being edited keeps its letters.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&live_window::key_pressed), this);
    gtk_widget_add_controller(window_, keys);
}

void live_window::set_first_size() {
    // The box's own size first; the window then resizes it as the user does.
    std::optional<zelk::atom_list> rect = zelk::attr_get(session_.object(), "patching_rect");
    double width = 184, height = 68;
    if (rect && rect->size() == 4) {
        width = zelk::cli::number_of((*rect)[2]).value_or(width);
        height = zelk::cli::number_of((*rect)[3]).value_or(height);
    }
    if (session_.options().render.size) {
        width = session_.options().render.size->width;
        height = session_.options().render.size->height;
    }
    zelk::set_box_size(session_.object(), width, height);
    gtk_window_set_default_size(GTK_WINDOW(window_), std::max(static_cast<int>(width) + 60, 480) + inspector_width,
                                std::max(static_cast<int>(height) + 260, 520));
}

live_window::~live_window() {
    dump_widgets_if_asked(window_);
    showing = nullptr;
    on_display_lost = nullptr;
    loop_.on_tick(nullptr);
    session_.set_console_listener(nullptr);
    session_.set_outlet_listener(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
    // Let GTK finish with the window before the session and its box go.
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

void live_window::draw(GtkDrawingArea* drawing_area, cairo_t* cr, int, int, void* self) {
    GtkWidget* area = GTK_WIDGET(drawing_area);
    auto* w = static_cast<live_window*>(self);
    void* view = w->session_.view();
    double scale = w->fixed_scale_ ? w->session_.options().render.scale : gtk_widget_get_scale_factor(area);
    if (scale != w->view_scale_) {
        // The view paints at the window's device scale, so HiDPI screens get every pixel.
        zelk::set_view_scale(view, scale);
        zelk::paint_view(view);
        w->view_scale_ = scale;
    }
    zelk::image picture = zelk::view_image(view);
    if (picture.width <= 0 || picture.pixels.empty()) {
        zelk::paint_view(view);
        picture = zelk::view_image(view);
    }
    if (picture.width <= 0 || picture.pixels.empty()) return;
    // GTK records the drawing and renders it later: the surface owns the picture's pixels, taken
    // over rather than copied, and frees them when GTK is done with it.
    const int stride = static_cast<int>(static_cast<size_t>(picture.width) * sizeof(uint32_t));
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, picture.width) != stride) return;
    auto* pixels = new std::vector<uint32_t>(std::move(picture.pixels));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels->data()), CAIRO_FORMAT_ARGB32, picture.width, picture.height, stride);
    static cairo_user_data_key_t pixels_key;
    auto free_pixels = [](void* owned) { delete static_cast<std::vector<uint32_t>*>(owned); };
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &pixels_key, pixels, free_pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete pixels;
        return;
    }
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    w->shown_paints_ = zelk::paint_count(view);
    if (!w->shown_) {
        // Showing the window held the main loop up; the box's paints are on time from here.
        w->shown_ = true;
        w->session_.count_late_paints_from_now();
    }
}

void live_window::resized(GtkWidget*, int width, int height, void* self) {
    auto* w = static_cast<live_window*>(self);
    w->loop_.guarded([&] {
        zelk::set_box_size(w->session_.object(), width, height);
        zelk::paint_view(w->session_.view());
        w->inspector_->refresh();
    });
    gtk_widget_queue_draw(w->area_);
}

int live_window::key_pressed(void*, unsigned keyval, unsigned, unsigned state, void* self) {
    auto* w = static_cast<live_window*>(self);
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_q || keyval == GDK_KEY_w)) {
        w->loop_.stop();
        return TRUE;
    }
    if (keyval == GDK_KEY_Escape) {
        if (!w->editing()) return FALSE; // a drop-down's list or a dialog closes on it
        gtk_widget_grab_focus(w->area_);
        return TRUE;
    }
    if (w->editing() || (state & (GDK_CONTROL_MASK | GDK_ALT_MASK))) return FALSE;
    if (!w->scope_key(keyval)) return FALSE;
    gtk_widget_grab_focus(w->area_);
    return TRUE;
}

bool live_window::editing() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    if (focus == nullptr) return false;
    // A drop-down's open list keeps its keys too (space and Enter choose there).
    return GTK_IS_EDITABLE(focus) || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr;
}

bool live_window::scope_key(unsigned keyval) {
    switch (keyval) {
    case GDK_KEY_space:
        toggle("active");
        return true;
    case GDK_KEY_m:
        toggle("mode");
        return true;
    case GDK_KEY_s:
        save_picture();
        return true;
    case GDK_KEY_t:
        inspector_->choose_next("trigger_mode");
        return true;
    case GDK_KEY_a:
        send_if_understood("arm");
        return true;
    case GDK_KEY_i:
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(inspector_button_),
                                     !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(inspector_button_)));
        return true;
    case GDK_KEY_question:
    case GDK_KEY_F1:
        gtk_widget_set_visible(key_help_, !gtk_widget_get_visible(key_help_));
        return true;
    case GDK_KEY_q:
        loop_.stop();
        return true;
    default:
        return false;
    }
}

void live_window::show_inspector(bool shown) {
    gtk_widget_set_visible(inspector_side_, shown);
    if (!shown) {
        // Give the width back: the window shrinks by what the inspector held.
        int width = gtk_widget_get_width(window_), height = gtk_widget_get_height(window_);
        gtk_window_set_default_size(GTK_WINDOW(window_), std::max(width - inspector_width, 1), height);
    }
    gtk_widget_grab_focus(area_);
}

void live_window::display_lost() {
    if (showing == nullptr) return;
    live_session& session = showing->session_;
    showing = nullptr;
    // Nothing of the window can be touched any more; the session writes what it kept.
    session.set_console_listener(nullptr);
    try {
        session.finish();
    } catch (const std::exception& failure) {
        std::string message = std::string("zelk: ") + failure.what() + "\n";
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    }
}

int live_window::close_requested(GtkWidget*, void* self) {
    static_cast<live_window*>(self)->loop_.stop();
    return TRUE; // the window goes with the session, once the run is over
}

void live_window::toggle(const char* attribute) {
    // A key that names an attribute the class lacks (m on a bench scope) does nothing, as t and a do.
    if (zelk::cli::find_attribute(session_.description(), attribute) == nullptr) return;
    loop_.guarded([&] {
        double now = zelk::cli::attribute_number(session_.object(), attribute, 0);
        session_.set_attribute(attribute, {zelk::long_atom(now != 0 ? 0 : 1)});
        inspector_->refresh();
    });
}

void live_window::send_if_understood(const char* selector) {
    const auto& methods = session_.description().methods;
    if (std::none_of(methods.begin(), methods.end(), [&](const zelk::method_info& m) { return m.name == selector; }))
        return;
    loop_.guarded([&] {
        zelk::send_message(session_.object(), selector, {});
        inspector_->refresh();
    });
}

void live_window::save_picture() {
    loop_.guarded([&] {
        zelk::paint_view(session_.view());
        zelk::image picture = zelk::cli::current_picture(session_.view());
        std::string name = timestamped_name();
        std::string error;
        if (zelk::write_png(picture, name, &error))
            add_console_line("zelk: saved " + name);
        else
            add_console_line("zelk: error: cannot write '" + name + "': " + error);
    });
}

void live_window::add_console_line(const std::string& text) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(console_));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (gtk_text_buffer_get_char_count(buffer) > 0) gtk_text_buffer_insert(buffer, &end, "\n", 1);
    gtk_text_buffer_insert(buffer, &end, text.c_str(), static_cast<int>(text.size()));
    if (gtk_text_buffer_get_line_count(buffer) > console_lines_kept) {
        GtkTextIter start, cut;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_get_iter_at_line(buffer, &cut, gtk_text_buffer_get_line_count(buffer) - console_lines_kept);
        gtk_text_buffer_delete(buffer, &start, &cut);
    }
    gtk_text_buffer_get_end_iter(buffer, &end);
    GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(console_), mark);
    gtk_text_buffer_delete_mark(buffer, mark);
}

namespace {

// A label whose text is unchanged keeps its layout, and the window then has nothing to redraw.
void set_label(GtkWidget* label, const std::string& text) {
    if (text != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

void set_running_readout(GtkWidget* line, const std::string& text) {
    const char* shown = gtk_inscription_get_text(GTK_INSCRIPTION(line));
    if (text != (shown != nullptr ? shown : "")) gtk_inscription_set_text(GTK_INSCRIPTION(line), text.c_str());
}

} // namespace

void live_window::refresh_readouts(bool new_frequency) {
    refresh_status();
    if (new_frequency) measured_ms_ = zelk::now_ms();
    set_running_readout(measured_, readouts_.measurements(session_.input_tap(), session_.sample_rate(), new_frequency));
}

void live_window::refresh_status() {
    status_shown_ms_ = zelk::now_ms();
    axis_text axis = readouts_.axis(session_.sample_rate());
    set_label(top_value_, axis.top);
    set_label(bottom_value_, axis.bottom);
    set_label(scale_, axis.scale);
    std::string trigger = readouts_.trigger();
    set_running_readout(trigger_, trigger);
    gtk_widget_set_visible(trigger_, !trigger.empty());
    set_label(inputs_, session_.inputs_line());
    set_running_readout(status_, session_.status_line());
}

void live_window::after_tick() {
    // A frame only when the box painted, which it does once an interval at most.
    const bool painted = zelk::paint_count(session_.view()) != shown_paints_;
    if (painted) gtk_widget_queue_draw(area_);
    // The readouts change with the frame the box's paint brings, rather than in a frame of their
    // own between two paints; a box that no longer paints (frozen) still gets them.
    const double now = zelk::now_ms();
    const double since = now - status_shown_ms_;
    if (since < status_every_ms || (!painted && since < 2 * status_every_ms)) return;
    // The measurements' frequency is a search over every sample a screen holds: the dearest
    // work of the window by far, so it follows the signal less often than the levels beside it.
    refresh_readouts(now - measured_ms_ >= frequency_every_ms);
}

} // namespace zelk::live
