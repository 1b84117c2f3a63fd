#include "zelk/live/live_window.h"

#include "zelk/cli/attribute_check.h"
#include "zelk/cli/render_steps.h"
#include "zelk/cli/staged_output.h"
#include "zelk/cli/usage_error.h"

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
constexpr int console_lines_kept = 200;
constexpr int inspector_width = 360;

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

#ifdef GDK_WINDOWING_X11
// The X server went away under the window (it was stopped, or its session ended). Xlib ends the
// process when this returns, and nothing can unwind through it: say so as for a JACK server
// that went away, and end with the status of every other error.
int x_server_gone(Display* display) {
    const bool nothing_written = zelk::cli::abandon_staged_outputs();
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::string message = "zelk: the X server went away";
    if (name != nullptr && *name != 0) message += std::string(" (display ") + name + ")";
    message += nothing_written ? "; no output written\n" : "\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    ::_exit(zelk::cli::error_exit_status);
}
#endif

} // namespace

bool window_available() {
    // The window class, which scripts and window managers look for.
    g_set_prgname("zelk");
    // Without a session bus there is no accessibility bus to reach: GTK would only warn of it.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) ::setenv("GTK_A11Y", "none", 0);
    if (!gtk_init_check()) return false;
#ifdef GDK_WINDOWING_X11
    // After GTK's own handler, which would end the process with status 1 and nothing said.
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&x_server_gone);
#endif
    return true;
}

live_window::live_window(live_session& session, live_loop& loop)
    : session_(session), loop_(loop), fixed_scale_(session.options().render.scale != 1.0) {
    window_ = gtk_window_new();
    std::string title = "zelk live: " + session.options().render.box_text;
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());

    area_ = gtk_drawing_area_new();
    gtk_widget_set_focusable(area_, TRUE);
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), &live_window::draw, this, nullptr);
    g_signal_connect(area_, "resize", G_CALLBACK(&live_window::resized), this);
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect_swapped(click, "pressed", G_CALLBACK(gtk_widget_grab_focus), area_);
    gtk_widget_add_controller(area_, GTK_EVENT_CONTROLLER(click));

    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_widget_set_margin_start(status_, 6);

    console_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(console_), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(console_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(console_), TRUE);
    gtk_widget_set_focusable(console_, FALSE);
    GtkWidget* console_scroll = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(console_scroll), console_);
    gtk_widget_set_size_request(console_scroll, -1, 72);
    // Tab goes from the box straight to the inspector.
    gtk_widget_set_can_focus(console_scroll, FALSE);

    GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_append(GTK_BOX(left), area_);
    gtk_box_append(GTK_BOX(left), status_);
    gtk_box_append(GTK_BOX(left), console_scroll);

    inspector_ = std::make_unique<inspector>(session.object(), session.description(),
                                             [this](const std::string& name, const zelk::atom_list& values) {
                                                 bool ok = false;
                                                 loop_.guarded([&] { ok = session_.set_attribute(name, values); });
                                                 return ok;
                                             });
    gtk_widget_set_size_request(inspector_->widget(), inspector_width, -1);
    gtk_widget_set_hexpand(inspector_->widget(), FALSE); // the box takes the window's extra width

    GtkWidget* all = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(all), left);
    gtk_box_append(GTK_BOX(all), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
    gtk_box_append(GTK_BOX(all), inspector_->widget());
    gtk_window_set_child(GTK_WINDOW(window_), all);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&live_window::key_pressed), this);
    gtk_widget_add_controller(window_, keys);
    // Escape gives the keys back to the box from wherever the focus is, an entry included.
    GtkEventController* escape = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(escape, GTK_PHASE_CAPTURE);
    g_signal_connect(
        escape, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, GtkWidget* area) -> gboolean {
            if (keyval != GDK_KEY_Escape) return FALSE;
            gtk_widget_grab_focus(area);
            return TRUE;
        }),
        area_);
    gtk_widget_add_controller(window_, escape);
    g_signal_connect(window_, "close-request", G_CALLBACK(&live_window::close_requested), this);

    // The box's own size first; the window then resizes it as the user does.
    std::optional<zelk::atom_list> rect = zelk::attr_get(session.object(), "patching_rect");
    double width = 184, height = 68;
    if (rect && rect->size() == 4) {
        width = zelk::cli::number_of((*rect)[2]).value_or(width);
        height = zelk::cli::number_of((*rect)[3]).value_or(height);
    }
    if (session.options().render.size) {
        width = session.options().render.size->width;
        height = session.options().render.size->height;
    }
    zelk::set_box_size(session.object(), width, height);
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(width) + inspector_width + 1,
                                std::max(static_cast<int>(height) + 110, 420));

    session.set_console_listener([this](const zelk::console_line& line) {
        std::string source = line.class_name.empty() ? "zelk" : line.class_name;
        const char* level = line.level == zelk::console_level::error     ? "error: "
                            : line.level == zelk::console_level::warning ? "warning: "
                                                                         : "";
        add_console_line(source + ": " + level + line.text);
    });
    loop.on_tick([this] { after_tick(); });
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(area_);
}

live_window::~live_window() {
    loop_.on_tick(nullptr);
    session_.set_console_listener(nullptr);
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
    // GTK records the drawing and renders it later: the surface must own its pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < picture.height; ++row) {
        std::memcpy(data + static_cast<size_t>(row) * static_cast<size_t>(stride),
                    picture.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(picture.width),
                    static_cast<size_t>(picture.width) * sizeof(uint32_t));
    }
    cairo_surface_mark_dirty(surface);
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
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
    switch (keyval) {
    case GDK_KEY_space:
        w->toggle("active");
        return TRUE;
    case GDK_KEY_m:
        w->toggle("mode");
        return TRUE;
    case GDK_KEY_s:
        w->save_picture();
        return TRUE;
    case GDK_KEY_t:
        w->inspector_->choose_next("trigger_mode");
        return TRUE;
    case GDK_KEY_a:
        w->send_if_understood("arm");
        return TRUE;
    case GDK_KEY_q:
        w->loop_.stop();
        return TRUE;
    default:
        return FALSE;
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

void live_window::after_tick() {
    if (zelk::paint_count(session_.view()) != shown_paints_) gtk_widget_queue_draw(area_);
    double now = zelk::now_ms();
    if (now - status_shown_ms_ >= status_every_ms) {
        status_shown_ms_ = now;
        gtk_label_set_text(GTK_LABEL(status_), session_.status_line().c_str());
    }
}

} // namespace zelk::live
