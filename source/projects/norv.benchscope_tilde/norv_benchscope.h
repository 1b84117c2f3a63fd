#pragma once
// norv.benchscope~: the oscilloscope box with the trigger controls of a bench oscilloscope. Two
// signal inlets (the input and the trigger input), a trigger outlet and a trigger-state outlet,
// the display attributes of norv.scope~, the trigger attributes, six host-managed colours and
// three cached drawing layers ("background", "waveform", "decay"). Higher values are drawn higher.
// The box itself is the skeleton our scopes share (scope_box.h).
//
// Threads: everything here runs on the main thread, except perform (audio thread).

#include "framework/mirt.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "source/projects/norv.scope_tilde/scope_box.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class norv_benchscope : public scope_box<norv_benchscope>, private ScopeBenchListener {
    using thread_policy = quaddle::mirt::thread_policy;
    using limit = quaddle::mirt::limit;
    template <typename T, thread_policy P = thread_policy::follow_owner, limit L = limit::none>
    using attribute = quaddle::mirt::attribute<T, P, L>;
    using message = quaddle::mirt::message<>;
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

public:
    static constexpr const char* class_description =
        "Oscilloscope with the trigger controls of a bench scope. It triggers with hysteresis and holdoff, shows "
        "the moments before the trigger, runs free in @trigger_mode auto when nothing triggers and takes one "
        "capture on #arm in single mode.";
    static constexpr const char* class_tags = "ui,audio";
    static constexpr const char* class_author = "Quaddle";
    static constexpr const char* class_related = "norv.scope~";

    // Main thread. `args` are the creation arguments before the first "@name" setting.
    explicit norv_benchscope(const atoms& args = {});
    // Main thread. Stops both timers before any member goes.
    ~norv_benchscope() override;

    // Audio thread. Queues every frame of the block; never blocks, never calls the host.
    void perform(quaddle::mirt::signal_block& in, quaddle::mirt::signal_block& out) override;

    // norv_scope_base's trigger slots; main thread.
    void send_trigger_bang() override;
    ::trigger_direction get_trigger_direction() override;
    double get_trigger_threshold() override;

    // The three layers, drawn by the paint handler in this order; main thread. `view` is the
    // host view being painted, `rect` the box rectangle in it (only its size is used).
    void draw_background_layer(void* view, const host_rect& rect);
    void draw_waveform_layer(void* view, const host_rect& rect);
    void draw_decay_layer(void* view, const host_rect& rect);

    // Main thread: before each drain: hands the capturer the trigger settings.
    void prepare_drain() { update_capturer(); }

    // Main thread. The bench trigger capturer, which the drain never replaces.
    ScopeBenchCapturer& bench_capturer() { return static_cast<ScopeBenchCapturer&>(*capturer); }

    // ---- members, in the order the class record lays them out, after the skeleton's ----

    quaddle::mirt::inlet<> input1{this, "(signal) input"};
    quaddle::mirt::inlet<> input2{this, "(signal) trigger input"};
    quaddle::mirt::outlet<> trigger_output{this, "(bang) on trigger", "bang"};
    quaddle::mirt::outlet<> state_output{this, "(symbol) trigger state", "symbol"};

    message bang{this, "bang", [this](const atoms&, int) -> atoms { return bang_received(); },
                 "In single mode, arm for one capture. In the other modes, force a trigger at the next sample."};
    message arm{this, "arm", [this](const atoms& args, int) -> atoms { return arm_received(args); },
                "Arm for one capture in single mode, as #bang does. The other modes re-arm by themselves."};

    // The display attributes of norv.scope~, with the same meanings and defaults.
    attribute<bool> active{this, "active", true, "Active", "The active state"};
    attribute<double, thread_policy::main_thread_only, limit::clamp> interval{
        this,
        "interval",
        40.0,
        "Update Interval",
        "Update interval in milliseconds",
        atoms{0, unbounded},
        [this](const atoms& args, int) -> atoms { return set_interval(args); }};
    attribute<double, thread_policy::main_thread_only, limit::clamp> samples{
        this,
        "samples",
        44100.0,
        "Samples",
        "The number of samples to capture (at least 2, at most 134217728)",
        atoms{1, most_samples},
        [this](const atoms& args, int) -> atoms { return set_samples(args); }};
    attribute<std::vector<double>> range{
        this,
        "range",
        {-1.0, 1.0},
        "Range",
        "The minimum and maximum signal amplitude that is visualized, drawn at the bottom and the top. When the "
        "amplitude exceeds the range, the visualization is clipped.",
        [this](const atoms& args, int) -> atoms { return set_range(args); }};
    attribute<grid_mode> grid{this,           "grid",
                              grid_mode::off, {"off", "horizontal", "vertical", "horizontal and vertical"},
                              "Display Grid", "What grid lines to display"};
    attribute<std::int32_t, thread_policy::main_thread_only, limit::clamp> horizontal_divisions{
        this,         "horizontal_divisions", 4, "Horizontal Divisions", "The amount of horizontal time divisions",
        atoms{1, 100}};
    attribute<std::int32_t, thread_policy::main_thread_only, limit::clamp> vertical_divisions{
        this, "vertical_divisions", 3, "Vertical Divisions", "The amount of vertical value divisions", atoms{1, 100}};
    attribute<double> grid_line_width{this, "grid_line_width", 1.0, "Grid Line Width", "The grid lines' width"};
    attribute<double> line_width{this, "line_width", 1.0, "Line Width", "The waveform lines' width"};
    attribute<double> decay_time{this, "decay_time", 0.0, "Decay Time",
                                 "Visual effect. The number of milliseconds the visualization fades out with."};
    attribute<smooth_mode> smooth{
        this,
        "smooth",
        smooth_mode::farthest,
        {"off", "farthest", "average"},
        "Smoothing",
        "How to smooth the waveform's line: off, towards the farthest point of each column, or through its "
        "middle."};
    attribute<double, thread_policy::main_thread_only, limit::clamp> rounded{
        this, "rounded", 9.0, "Roundness of Box Corners", "The roundness of the box corners", atoms{0, 10}};

    // The trigger.
    attribute<bench_trigger_mode> trigger_mode{
        this,
        "trigger_mode",
        bench_trigger_mode::automatic,
        {"auto", "normal", "single"},
        "Trigger Mode",
        "Auto shows triggered captures and runs free when nothing triggers. Normal shows triggered captures "
        "only. Single takes one capture when armed and holds it."};
    attribute<double> trigger_threshold{this, "trigger_threshold", 0.0, "Trigger Threshold",
                                        "The level the trigger signal needs to cross to fire a trigger"};
    attribute<bench_trigger_direction> trigger_direction{
        this,
        "trigger_direction",
        bench_trigger_direction::up,
        {"up", "down", "both"},
        "Trigger Direction",
        "The direction the trigger signal needs to cross the threshold in to fire a trigger"};
    attribute<double, thread_policy::follow_owner, limit::clamp> hysteresis{
        this,
        "hysteresis",
        0.0,
        "Hysteresis",
        "How far, in signal units, the trigger signal must go back past the threshold before the next trigger. "
        "Noise smaller than this does not trigger.",
        atoms{0, unbounded}};
    attribute<double, thread_policy::follow_owner, limit::clamp> holdoff{
        this,
        "holdoff",
        0.0,
        "Holdoff",
        "The shortest time in milliseconds from one trigger to the next. Echoes within it do not trigger.",
        atoms{0, unbounded}};
    attribute<double, thread_policy::follow_owner, limit::clamp> trigger_position{
        this,       "trigger_position", 0.5, "Trigger Position", "The part of the capture before the trigger, 0 to 1",
        atoms{0, 1}};
    attribute<double, thread_policy::follow_owner, limit::clamp> auto_timeout{
        this,
        "auto_timeout",
        100.0,
        "Auto Timeout",
        "In auto mode, the milliseconds without a trigger after which the display runs free (at least the "
        "length of one capture)",
        atoms{1, unbounded}};
    attribute<bool> show_trigger{this, "show_trigger", true, "Show Trigger",
                                 "Mark the threshold, always, and the trigger position on triggered captures"};
    attribute<std::vector<double>> trigger_color{this,
                                                 "trigger_color",
                                                 {1.0, 0.62, 0.12, 1.0},
                                                 "Trigger Marker Color",
                                                 "The colour of the trigger level and position markers"};
    attribute<bool> shade_pretrigger{this, "shade_pretrigger", false, "Shade Pre-Trigger",
                                     "Shade the part of a triggered capture before its trigger"};

    message oksize{this, "oksize", [this](const atoms& args, int) -> atoms { return accept_size(args); }};
    message paint{this, "paint", [this](const atoms& args, int) -> atoms { return paint_layers(args); }};
    message notify{this, "notify", [this](const atoms& args, int) -> atoms { return attribute_changed(args); }};
    message zelkclass_setup{this, "zelkclass_setup",
                            [this](const atoms& args, int) -> atoms { return setup_color_attributes(args); }};

private:
    // ScopeBenchListener; main thread, from within a drain or a message.
    void trigger_state_changed(bench_trigger_state state) override;

    // Main thread.
    atoms bang_received();
    // "arm" takes no arguments: with any, it is refused, with a console error, and does nothing.
    atoms arm_received(const atoms& args);
    atoms attribute_changed(const atoms& args);
    // Main thread. Hands the trigger attributes and the sample rate to the capturer; a new mode,
    // position or rate starts the capture over.
    void update_capturer();
    // Main thread. The trigger markers: the level always, the trigger position on a triggered
    // capture.
    void draw_trigger_marker(host_gfx* g, double width, double height);
    // Main thread. The sample rate the capturer's sample counts were worked out for.
    double capture_rate_ = 0.0;
};
