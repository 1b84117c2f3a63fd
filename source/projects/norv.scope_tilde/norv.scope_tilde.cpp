// norv.scope~: construction, teardown, the settings the capture core reads, the pacing timers and
// the setters. The layers and the colour attributes live in scope_layers.cpp, paint/size/notify in
// scope_paint.cpp.

#include "source/projects/norv.scope_tilde/norv_scope.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <atomic>

using namespace quaddle::mirt;

norv_scope::norv_scope(const atoms& args) : ui_operator<184, 68>(this, args) {
    // The "interval" and "samples" defaults have armed redraw_timer and sized the capture by now;
    // both clocks start ticking right away.
    drain_timer.delay(1.0);
    redraw_timer.delay(1.0);
}

norv_scope::~norv_scope() {
    // No tick may reach the members that are about to go.
    drain_timer.stop();
    redraw_timer.stop();
}

void norv_scope::perform(signal_block& in, signal_block& /*out*/) {
    if (in.channel_count < 1) return;
    const double* values = in.channels[0];
    // The connection flag only changes while audio is being set up, never during a block.
    const bool trigger_input = input2.signal_connected.load(std::memory_order_relaxed) && in.channel_count > 1;
    const double* triggers = trigger_input ? in.channels[1] : values;
    if (in.frame_count > 0) push_block(values, triggers, static_cast<std::uint64_t>(in.frame_count));
}

// ---- norv_scope_base ----

void norv_scope::send_trigger_bang() { output.send(sym_bang); }

::trigger_direction norv_scope::get_trigger_direction() { return trigger_direction.get_value(); }

double norv_scope::get_trigger_threshold() { return trigger_threshold.get_value(); }

std::vector<double> norv_scope::get_range() { return range.get_value(); }

double norv_scope::get_box_width() { return box_width; }

std::uint64_t norv_scope::get_sample_count() { return sample_count_from(samples.get_value()); }

scope_mode norv_scope::get_mode() { return mode.get_value(); }

bool norv_scope::get_active() { return active.get_value(); }

void norv_scope::invalidate_waveform() { host_layer_invalidate(host_object(), nullptr, waveform_layer); }

// ---- timers and repaint ----

atoms norv_scope::drain_tick() { return scope_box_handlers::drain_tick(drain_queue, drain_timer); }

atoms norv_scope::redraw_tick() { return scope_box_handlers::redraw_tick(redraw_queue, redraw_timer, interval.value); }

atoms norv_scope::drain_now() {
    return scope_box_handlers::drain_and_report(*this, [this] { drain(); });
}

atoms norv_scope::repaint() { return scope_box_handlers::repaint(*this); }

// ---- setters ----

atoms norv_scope::set_interval(const atoms& args) {
    return scope_box_handlers::set_interval(args, redraw_timer, redraw_timer_running, interval.value);
}

atoms norv_scope::set_samples(const atoms& args) { return scope_box_handlers::set_samples(*this, args); }

atoms norv_scope::set_range(const atoms& args) { return scope_box_handlers::set_range(*this, args); }

MIRT_EXPORT_CLASS(norv_scope)
