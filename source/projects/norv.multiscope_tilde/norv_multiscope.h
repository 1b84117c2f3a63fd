#pragma once
// norv.multiscope~: the bench oscilloscope with 1 to 8 channels captured from the same sample,
// one trigger on any channel or the external trigger input, four display modes (time, lanes, xy,
// goniometer) and a measurements outlet. One signal inlet per channel, then the external trigger
// inlet; outlets: the trigger bang, the trigger state, the measurements. The first box argument
// is the number of channels (default 2). The box itself is the skeleton our scopes share
// (scope_box.h); the transport and the capture strategy are this object's own.
//
// Threads: everything here runs on the main thread, except perform (audio thread).

#include "framework/mirt.h"
#include "source/projects/norv.benchscope_tilde/bench_trigger.h"
#include "source/projects/norv.multiscope_tilde/multi_channel_transport.h"
#include "source/projects/norv.multiscope_tilde/multiscope_channel_style.h"
#include "source/projects/norv.multiscope_tilde/scope_multi_capturer.h"
#include "source/projects/norv.scope_tilde/scope_box.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The values are the attributes' enum indices.
enum class multiscope_display : std::int32_t { time = 0, lanes = 1, xy = 2, goniometer = 3 };
enum class multiscope_plot : std::int32_t { lines = 0, dots = 1 };

class norv_multiscope : public scope_box<norv_multiscope>, private ScopeMultiListener {
    using thread_policy = quaddle::mirt::thread_policy;
    using limit = quaddle::mirt::limit;
    template <typename T, thread_policy P = thread_policy::follow_owner, limit L = limit::none>
    using attribute = quaddle::mirt::attribute<T, P, L>;
    using message = quaddle::mirt::message<>;
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

public:
    static constexpr const char* class_description =
        "Oscilloscope of 1 to 8 channels captured from the same sample, with the trigger of a bench scope on any "
        "channel or the trigger inlet, time, lanes, XY and goniometer displays, and the measurements of every "
        "shown capture out of its right outlet.";
    static constexpr const char* class_tags = "ui,audio";
    static constexpr const char* class_author = "Quaddle";
    static constexpr const char* class_related = "norv.benchscope~ norv.scope~";

    // Main thread. `args`: the number of channels, 1 to 8 (default 2).
    explicit norv_multiscope(const atoms& args = {});
    // Main thread. Stops both timers before any member goes.
    ~norv_multiscope() override;

    // Audio thread. Queues every channel of the block and the trigger input, one run each.
    void perform(quaddle::mirt::signal_block& in, quaddle::mirt::signal_block& out) override;

    // norv_scope_base's trigger slots; main thread.
    void send_trigger_bang() override;
    ::trigger_direction get_trigger_direction() override;
    double get_trigger_threshold() override;

    void draw_background_layer(void* view, const host_rect& rect);
    void draw_waveform_layer(void* view, const host_rect& rect);
    void draw_decay_layer(void* view, const host_rect& rect);

    // Main thread: before each drain: hands the capturer the trigger settings.
    void prepare_drain() { update_capturer(); }
    // Main thread. The drain's feeding: every queued frame of every channel, in order.
    void feed_queued();
    // Main thread. Frames the audio thread dropped, for the skeleton's report.
    std::uint64_t take_dropped_frames() noexcept { return transport_->take_dropped(); }

    ScopeMultiCapturer& multi_capturer() { return static_cast<ScopeMultiCapturer&>(*capturer); }
    std::size_t channel_count() const noexcept { return channels_; }
    // Main thread. How channel c (0-based) is drawn, from the list attributes.
    multiscope_channel_style channel_style(std::size_t c) const;

    // ---- members, in the order the class record lays them out, after the skeleton's ----

    // Read by channels_from; declared for the reference page and so that hosts know the class
    // reads its box arguments.
    quaddle::mirt::argument channels_argument{this, "channels", "The number of channels, 1 to 8 (default 2)", false,
                                              "long"};
    quaddle::mirt::outlet<> trigger_output{this, "(bang) on trigger", "bang"};
    quaddle::mirt::outlet<> state_output{this, "(symbol) trigger state", "symbol"};
    quaddle::mirt::outlet<> measure_output{this, "(list) measurements of every shown capture", ""};

    message bang{this, "bang", [this](const atoms&, int) -> atoms { return bang_received(); },
                 "In single mode, arm for one capture. In the other modes, force a trigger at the next sample."};
    message arm{this, "arm", [this](const atoms& args, int) -> atoms { return arm_received(args); },
                "Arm for one capture in single mode, as #bang does. The other modes re-arm by themselves."};

    // The display attributes of norv.benchscope~.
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
        "The number of samples to capture per channel (at least 2)",
        atoms{1, most_samples},
        [this](const atoms& args, int) -> atoms { return set_samples(args); }};
    attribute<std::vector<double>> range{
        this,
        "range",
        {-1.0, 1.0},
        "Range",
        "The minimum and maximum amplitude drawn at the bottom and the top of the box (of each lane in lanes "
        "mode), after each channel's gain and offset.",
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
    attribute<double> decay_time{
        this, "decay_time", 0.0, "Decay Time",
        "Visual effect. The number of milliseconds the visualization fades out with: the persistence of XY and "
        "goniometer figures."};
    attribute<smooth_mode> smooth{this,
                                  "smooth",
                                  smooth_mode::farthest,
                                  {"off", "farthest", "average"},
                                  "Smoothing",
                                  "Kept for the family's display attributes; the channels are drawn as extents."};
    attribute<double, thread_policy::main_thread_only, limit::clamp> rounded{
        this, "rounded", 9.0, "Roundness of Box Corners", "The roundness of the box corners", atoms{0, 10}};

    // The display.
    attribute<multiscope_display> display{
        this,
        "display",
        multiscope_display::time,
        {"time", "lanes", "xy", "goniometer"},
        "Display",
        "time: all channels over one grid. lanes: each channel its own strip with its own grid. xy: channel 1 "
        "across, channel 2 up (and channels 3 and 4 as a second figure). goniometer: mid and side of channels 1 "
        "and 2, rotated 45 degrees, with their correlation below."};
    attribute<multiscope_plot> plot{this,
                                    "plot",
                                    multiscope_plot::lines,
                                    {"lines", "dots"},
                                    "Plot",
                                    "How xy and goniometer figures are drawn: lines between samples, or dots."};

    // Per channel, one entry per channel; a shorter list leaves the later channels at their defaults.
    attribute<std::vector<double>> channel_colors{
        this, "channel_colors", default_channel_colors(), "Channel Colors",
        "Four values (red, green, blue, alpha, 0 to 1) per channel, channel 1 first."};
    attribute<std::vector<double>> shown{this, "shown", std::vector<double>(8, 1.0), "Shown Channels",
                                         "1 shows a channel, 0 hides it; one entry per channel."};
    attribute<std::vector<double>> gain{this, "gain", std::vector<double>(8, 1.0), "Channel Gains",
                                        "Each channel is multiplied by its gain before it is drawn."};
    attribute<std::vector<double>> offset{this, "offset", std::vector<double>(8, 0.0), "Channel Offsets",
                                          "Added to each channel after its gain, in range units."};
    attribute<std::vector<double>> invert{this, "invert", std::vector<double>(8, 0.0), "Inverted Channels",
                                          "1 draws a channel upside down; one entry per channel."};

    // The trigger, as norv.benchscope~ has it, and its source.
    attribute<bench_trigger_mode> trigger_mode{
        this,
        "trigger_mode",
        bench_trigger_mode::automatic,
        {"auto", "normal", "single"},
        "Trigger Mode",
        "Auto shows triggered captures and runs free when nothing triggers. Normal shows triggered captures "
        "only. Single takes one capture when armed and holds it."};
    attribute<std::int32_t, thread_policy::follow_owner, limit::clamp> trigger_source{
        this,
        "trigger_source",
        1,
        "Trigger Source",
        "The channel the trigger watches, 1 to the number of channels, or 0 for the trigger inlet",
        atoms{0, 8}};
    attribute<double> trigger_threshold{this, "trigger_threshold", 0.0, "Trigger Threshold",
                                        "The level a source channel needs to cross to fire a trigger"};
    attribute<double> external_threshold{this, "external_threshold", 0.0, "External Trigger Threshold",
                                         "The level the trigger inlet needs to cross when it is the source"};
    attribute<trigger_coupling> coupling{
        this,
        "coupling",
        trigger_coupling::dc,
        {"dc", "ac"},
        "Trigger Coupling",
        "dc compares the source itself with the level; ac compares the source minus its slowly tracked mean, so "
        "a signal with an offset or a drift still triggers."};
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
                                 "Mark the trigger level, always, and the trigger position on triggered captures"};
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
    // ScopeMultiListener; main thread, from within a drain or a message.
    void trigger_state_changed(bench_trigger_state state) override;
    void capture_shown() override;

    atoms bang_received();
    atoms arm_received(const atoms& args);
    atoms attribute_changed(const atoms& args);
    void update_capturer();
    // Main thread. The measurements of the shown capture, one message per channel.
    void send_measurements();

    void draw_time(host_gfx* g, double w, double h, bool lanes);
    void draw_figures(host_gfx* g, double w, double h, bool goniometer);
    void draw_markers(host_gfx* g, double w, double h, bool lanes);

    static std::size_t channels_from(const atoms& args, void* box);

    // Main thread. Fixed at creation.
    std::size_t channels_ = 2;
    std::vector<std::unique_ptr<quaddle::mirt::inlet<>>> inputs_;
    std::unique_ptr<multi_channel_transport> transport_;
    double capture_rate_ = 0.0;
};
