#pragma once
// The skeleton our own scope objects share (norv.scope~ keeps its own declaration): a box on the
// capture core with one input signal and its trigger input, three cached layers ("background",
// "waveform", "decay"), six host-managed colours, the drain and repaint clocks, and the handlers
// every such box gives the same way. A scope built on it is
//
//   class my_scope : public scope_box<my_scope> { ... };
//
// and declares only what is its own, in the order the framework registers it: inlets, outlets,
// messages, attributes. It installs its own capture strategy in its constructor (the skeleton's
// drain only feeds the capturer, never replaces it), calls start_clocks() at the end of its
// constructor and stop_clocks() first in its destructor, and gives the skeleton:
//   - the display attributes active, interval, samples, range, grid, grid_line_width,
//     vertical_divisions, line_width, decay_time, smooth and rounded, whose setters of interval,
//     samples and range are set_interval, set_samples and set_range;
//   - draw_background_layer, draw_waveform_layer and draw_decay_layer (main thread);
//   - prepare_drain(), called on the main thread before each drain, for what the strategy needs
//     to know first; may do nothing;
//   - the three trigger slots of norv_scope_base, and perform (push_trigger_pair serves one signal
//     and its trigger input);
//   - optionally feed_queued() and take_dropped_frames(), when it carries its samples in a
//     transport of its own instead of the base's two FIFOs.
//
// Threads: everything here runs on the main thread, except the two timer ticks (scheduler
// thread), which only touch queues and clocks, and push_trigger_pair (audio thread).

#include "framework/mirt.h"
#include "source/projects/norv.scope_tilde/drawing/scope_color_attributes.h"
#include "source/projects/norv.scope_tilde/norv_scope_base.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_enums.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <atomic>
#include <cstdint>
#include <vector>

template <class Derived>
class scope_box : public norv_scope_base,
                  public quaddle::mirt::object<Derived>,
                  public quaddle::mirt::vector_operator<>,
                  public quaddle::mirt::ui_operator<184, 68> {
protected:
    using atoms = quaddle::mirt::atoms;
    using color = quaddle::mirt::color;
    using symbol = quaddle::mirt::symbol;

public:
    // Main thread. `args` are the creation arguments before the first "@name" setting.
    explicit scope_box(const atoms& args) : quaddle::mirt::ui_operator<184, 68>(this, args) {}

    scope_box(const scope_box&) = delete;
    scope_box& operator=(const scope_box&) = delete;

    // norv_scope_base; main thread. The scope's own strategy reads its trigger settings itself.
    std::vector<double> get_range() override { return self().range.get_value(); }
    double get_box_width() override { return box_width; }
    std::uint64_t get_sample_count() override { return sample_count_from(self().samples.get_value()); }
    // Its drain never matches the capturer to a mode, so nothing asks; it answers what it shows
    // in the base's terms, a history of the last samples.
    scope_mode get_mode() override { return scope_mode::history; }
    bool get_active() override { return self().active.get_value(); }
    void invalidate_waveform() override { host_layer_invalidate(this->host_object(), nullptr, waveform_layer); }

    // ---- members, in the order the class record lays them out, before the scope's own ----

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

    // Class flags, read on the prototype by class registration: these classes have a reference
    // page.
    std::int32_t skip_reference_page = 0;
    std::int32_t nobox_class = 0;
    std::int32_t library_class = 0;

    quaddle::mirt::queue drain_queue{this, [this](const atoms&, int) -> atoms { return drain_now(); }};
    quaddle::mirt::timer drain_timer{this, [this](const atoms&, int) -> atoms { return drain_tick(); }};
    quaddle::mirt::timer redraw_timer{this, [this](const atoms&, int) -> atoms { return redraw_tick(); }};
    quaddle::mirt::queue redraw_queue{this, [this](const atoms&, int) -> atoms { return repaint(); }};

protected:
    // Main thread: last in the scope's constructor: the "interval" default has armed redraw_timer
    // by then; both clocks start ticking right away.
    void start_clocks() {
        drain_timer.delay(1.0);
        redraw_timer.delay(1.0);
    }
    // Main thread: first in the scope's destructor: no tick may reach the members about to go.
    void stop_clocks() {
        drain_timer.stop();
        redraw_timer.stop();
    }

    // Audio thread. Queues every frame of the block: the first input's value with the trigger
    // input's value when `trigger_inlet` is connected, else with the value itself. Never blocks,
    // never calls the host.
    void push_trigger_pair(quaddle::mirt::signal_block& in, const quaddle::mirt::inlet<>& trigger_inlet) {
        if (in.channel_count < 1) return;
        const double* values = in.channels[0];
        // The connection flag only changes while audio is being set up, never during a block.
        const bool trigger_input =
            trigger_inlet.signal_connected.load(std::memory_order_relaxed) && in.channel_count > 1;
        const double* triggers = trigger_input ? in.channels[1] : values;
        if (in.frame_count > 0) push_block(values, triggers, static_cast<std::uint64_t>(in.frame_count));
    }

    // The handlers the scope's messages and attributes name; main thread.
    atoms set_interval(const atoms& args) {
        return scope_box_handlers::set_interval(args, redraw_timer, redraw_timer_running, self().interval.value);
    }
    atoms set_samples(const atoms& args) { return scope_box_handlers::set_samples(self(), args); }
    atoms set_range(const atoms& args) { return scope_box_handlers::set_range(self(), args); }
    atoms accept_size(const atoms& args) { return scope_box_handlers::accept_size(self(), args); }
    atoms paint_layers(const atoms& args) { return scope_box_handlers::paint_layers(self(), args); }
    atoms repaint() { return scope_box_handlers::repaint(self()); }
    // Main thread. The drain's feeding: the base's pairs. A scope with a transport of its own
    // declares its own feed_queued (and take_dropped_frames, for the drain's report).
    void feed_queued() { feed_queued_pairs(); }
    // Once, on the class prototype; args: the class being registered.
    atoms setup_color_attributes(const atoms& args) {
        if (args.empty()) return {};
        register_scope_color_attributes(static_cast<host_class*>(static_cast<void*>(args[0])), self());
        return {};
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    // Scheduler thread: only request queue elements and re-arm clocks.
    atoms drain_tick() { return scope_box_handlers::drain_tick(drain_queue, drain_timer); }
    atoms redraw_tick() { return scope_box_handlers::redraw_tick(redraw_queue, redraw_timer, self().interval.value); }
    // Main thread. Only feeds: the scope's own strategy stays whatever "mode" would choose.
    atoms drain_now() {
        self().prepare_drain();
        return scope_box_handlers::drain_and_report(self(), [this] { self().feed_queued(); });
    }
};
