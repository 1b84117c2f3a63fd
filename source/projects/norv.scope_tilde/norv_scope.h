#pragma once
// norv.scope~: the oscilloscope box. Two signal inlets, one trigger outlet, fifteen attributes,
// six host-managed colours and three cached drawing layers ("background", "waveform", "decay").
//
// Threads: everything here runs on the main thread, except perform (audio thread) and the two
// timer ticks (scheduler thread), which only touch the FIFOs, respectively queues and clocks.

#include "framework/mirt.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <cstdint>
#include <limits>
#include <vector>

class norv_scope : public norv_scope_base,
                   public quaddle::mirt::object<norv_scope>,
                   public quaddle::mirt::vector_operator<>,
                   public quaddle::mirt::ui_operator<184, 68> {
    using atoms = quaddle::mirt::atoms;
    using color = quaddle::mirt::color;
    using symbol = quaddle::mirt::symbol;
    using thread_policy = quaddle::mirt::thread_policy;
    using limit = quaddle::mirt::limit;
    template <typename T, thread_policy P = thread_policy::follow_owner, limit L = limit::none>
    using attribute = quaddle::mirt::attribute<T, P, L>;
    using message = quaddle::mirt::message<>;

public:
    static constexpr const char* class_description = "Audio Stream Visualization";
    static constexpr const char* class_tags = "ui";
    static constexpr const char* class_author = "Quaddle";
    static constexpr const char* class_related = "norv.glimmer~, norv.tally~, norv.lantern~";

    // Main thread. `args` are the creation arguments before the first "@name" setting.
    explicit norv_scope(const atoms& args = {});
    // Main thread. Stops both timers before any member goes.
    ~norv_scope() override;

    norv_scope(const norv_scope&) = delete;
    norv_scope& operator=(const norv_scope&) = delete;

    // Audio thread. Queues every frame of the block; never blocks, never calls the host.
    void perform(quaddle::mirt::signal_block& in, quaddle::mirt::signal_block& out) override;

    // norv_scope_base; main thread.
    void send_trigger_bang() override;
    ::trigger_direction get_trigger_direction() override;
    double get_trigger_threshold() override;
    std::vector<double> get_range() override;
    double get_box_width() override;
    std::uint64_t get_sample_count() override;
    scope_mode get_mode() override;
    bool get_active() override;
    void invalidate_waveform() override;

    // The three layers, drawn by the paint handler in this order; main thread. `view` is the
    // host view being painted, `rect` the box rectangle in it (only its size is used).
    void draw_background_layer(void* view, const host_rect& rect);
    void draw_waveform_layer(void* view, const host_rect& rect);
    void draw_decay_layer(void* view, const host_rect& rect);
    // Main thread. Reduces the capturer's samples to one extent per column.
    void compute_columns();

    // ---- members, in the order the class record lays them out ----

    // Main thread. Whether redraw_timer is scheduled by the "interval" setter's reckoning.
    bool redraw_timer_running = false;

    symbol background_layer{"background"};
    symbol waveform_layer{"waveform"};
    symbol decay_layer{"decay"};

    // Written only by the host, through the colour attributes added at class set-up (registered by
    // byte offset into the instance block); transparent black until the host sets them.
    color bgcolor;
    color activebgcolor;
    color linecolor;
    color activelinecolor;
    color gridcolor;
    color activegridcolor;

    // Main thread. Monotonic-clock time of the last completed fade, shared by all views.
    std::int64_t last_decay_ns = 0;
    // Main thread. Last box width accepted by the size handler.
    double box_width = 184.0;

    // Class flags, read on the prototype by class registration.
    std::int32_t skip_reference_page = 1;
    std::int32_t nobox_class = 0;
    std::int32_t library_class = 0;

    quaddle::mirt::inlet<> input1{this, "(signal) input"};
    quaddle::mirt::inlet<> input2{this, "(signal) input 2"};
    quaddle::mirt::outlet<> output{this, "(bang) on trigger", "bang"};

    message bang{this, "bang", [this](const atoms&, int) -> atoms { return repaint(); }};

    quaddle::mirt::queue drain_queue{this, [this](const atoms&, int) -> atoms { return drain_now(); }};
    quaddle::mirt::timer drain_timer{this, [this](const atoms&, int) -> atoms { return drain_tick(); }};
    quaddle::mirt::timer redraw_timer{this, [this](const atoms&, int) -> atoms { return redraw_tick(); }};
    quaddle::mirt::queue redraw_queue{this, [this](const atoms&, int) -> atoms { return bang(atoms{}, -1); }};

    attribute<bool> active{this, "active", true, "Active", "The active state"};
    attribute<double, thread_policy::main_thread_only, limit::clamp> interval{
        this,
        "interval",
        40.0,
        "Update Interval",
        "Update interval in milliseconds",
        atoms{0, std::numeric_limits<double>::infinity()},
        [this](const atoms& args, int) -> atoms { return set_interval(args); }};
    attribute<scope_mode> mode{
        this,
        "mode",
        scope_mode::history,
        {"history", "trigger"},
        "Mode",
        "The drawing mode. History captures and displays the last N samples. Trigger captures based on an "
        "external trigger signal."};
    attribute<std::int32_t, thread_policy::main_thread_only, limit::clamp> horizonal_divisions{
        this,         "horizonal_divisions", 4, "Horizonal Divisions", "The amount of horizontal time divisions",
        atoms{1, 100}};
    attribute<double, thread_policy::main_thread_only, limit::clamp> rounded{
        this, "rounded", 9.0, "Roundness of Box Corners", "The roundness of the box corners", atoms{0, 10}};
    attribute<std::int32_t, thread_policy::main_thread_only, limit::clamp> vertical_divisions{
        this, "vertical_divisions", 3, "Vertical Divisions", "The amount of vertical time divisions", atoms{1, 100}};
    attribute<double, thread_policy::main_thread_only, limit::clamp> samples{
        this,
        "samples",
        44100.0,
        "Samples",
        "The number of samples to capture",
        atoms{1, most_samples},
        [this](const atoms& args, int) -> atoms { return set_samples(args); }};
    attribute<double> trigger_threshold{this, "trigger_threshold", 0.0, "Trigger Threshold",
                                        "The threshold the trigger signal needs to pass to fire a trigger"};
    attribute<::trigger_direction> trigger_direction{
        this,
        "trigger_direction",
        ::trigger_direction::up,
        {"up", "down"},
        "Trigger Direction",
        "The direction the trigger signal needs to pass the trigger threshold with to fire a trigger"};
    attribute<std::vector<double>> range{
        this,
        "range",
        {-1.0, 1.0},
        "Range",
        "The minimum and maximum signal amplitude that is visualized. When the amplitude exceeds the range, the "
        "visualization is clipped.",
        [this](const atoms& args, int) -> atoms { return set_range(args); }};
    attribute<grid_mode> grid{this,           "grid",
                              grid_mode::off, {"off", "horizontal", "vertical", "horizontal and vertical"},
                              "Display Grid", "What grid lines to display"};
    attribute<double> grid_line_width{this, "grid_line_width", 1.0, "Grid Line Width", "The grid lines' width"};
    attribute<double> line_width{this, "line_width", 1.0, "Line Width", "The waveform lines' width"};
    attribute<double> decay_time{this, "decay_time", 0.0, "Decay Time",
                                 "Visual effect. The number of milliseconds the visualization fades out with."};
    attribute<smooth_mode> smooth{this,
                                  "smooth",
                                  smooth_mode::farthest,
                                  {"off", "farthest", "average"},
                                  "Smoothing",
                                  "How to smooth the waveform's line. See the help file for more information."};

    message oksize{this, "oksize", [this](const atoms& args, int) -> atoms { return accept_size(args); }};
    message paint{this, "paint", [this](const atoms& args, int) -> atoms { return paint_layers(args); }};
    message notify{this, "notify", [this](const atoms& args, int) -> atoms { return attribute_changed(args); }};
    message zelkclass_setup{this, "zelkclass_setup",
                            [this](const atoms& args, int) -> atoms { return setup_color_attributes(args); }};

private:
    // Scheduler thread: only request queue elements and re-arm clocks.
    atoms drain_tick();
    atoms redraw_tick();
    // Main thread.
    atoms drain_now();
    atoms repaint();
    atoms set_interval(const atoms& args);
    atoms set_samples(const atoms& args);
    atoms set_range(const atoms& args);
    atoms accept_size(const atoms& args);
    atoms paint_layers(const atoms& args);
    atoms attribute_changed(const atoms& args);
    // Main thread: once, on the class prototype; args: the class being registered.
    atoms setup_color_attributes(const atoms& args);
};
