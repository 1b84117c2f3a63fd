// norv.benchscope~: construction, teardown, the settings the capture core reads, the trigger
// messages and outlets, the pacing timers and the setters. The layers live in
// benchscope_layers.cpp, paint/size/notify in benchscope_paint.cpp.

#include "norv_benchscope.h"
#include "source/projects/norv.scope_tilde/drawing/scope_color_attributes.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <cmath>
#include <string>

using namespace quaddle::mirt;

namespace {

// Milliseconds at `rate` as a whole number of samples, rounded to the nearest; an infinite or
// enormous time saturates instead of reaching an undefined conversion.
std::uint64_t samples_in(double ms, double rate) { return sample_count_from(std::round(ms * rate / 1000.0)); }

} // namespace

norv_benchscope::norv_benchscope(const atoms& args) : ui_operator<184, 68>(this, args) {
    // The "samples" default sized the base's first capturer; the bench strategy takes its place
    // before any sample arrives.
    capturer = std::make_unique<ScopeBenchCapturer>(this, static_cast<ScopeBenchListener*>(this));
    resize_capture(get_sample_count());
    update_capturer();
    // The "interval" default has armed redraw_timer by now; both clocks start ticking right away.
    drain_timer.delay(1.0);
    redraw_timer.delay(1.0);
}

norv_benchscope::~norv_benchscope() {
    // No tick may reach the members that are about to go.
    drain_timer.stop();
    redraw_timer.stop();
}

void norv_benchscope::perform(signal_block& in, signal_block& /*out*/) {
    if (in.channel_count < 1) return;
    const double* values = in.channels[0];
    // The connection flag only changes while audio is being set up, never during a block.
    const bool trigger_input = input2.signal_connected.load(std::memory_order_relaxed) && in.channel_count > 1;
    const double* triggers = trigger_input ? in.channels[1] : values;
    if (in.frame_count > 0) push_block(values, triggers, static_cast<std::uint64_t>(in.frame_count));
}

// ---- norv_scope_base ----

void norv_benchscope::send_trigger_bang() { trigger_output.send(k_sym_bang); }

// The bench capturer compares with its own settings; these serve the base's strategies only.
::trigger_direction norv_benchscope::get_trigger_direction() { return ::trigger_direction::up; }

double norv_benchscope::get_trigger_threshold() { return trigger_threshold.get_value(); }

std::vector<double> norv_benchscope::get_range() { return range.get_value(); }

double norv_benchscope::get_box_width() { return box_width; }

std::uint64_t norv_benchscope::get_sample_count() { return sample_count_from(samples.get_value()); }

// Its drain never matches the capturer to a mode, so nothing asks; it answers what it shows in
// the base's terms, a history of the last samples.
scope_mode norv_benchscope::get_mode() { return scope_mode::history; }

bool norv_benchscope::get_active() { return active.get_value(); }

void norv_benchscope::invalidate_waveform() { host_layer_invalidate(host_object(), nullptr, waveform_layer); }

// ---- the trigger ----

void norv_benchscope::trigger_state_changed(bench_trigger_state state) {
    // The prototype and an instance still being built have no outlet to send from.
    if (initialized()) state_output.send(symbol{bench_trigger_state_name(state)});
}

void norv_benchscope::update_capturer() {
    // Attribute changes during construction come before the bench strategy is installed.
    auto* const installed = dynamic_cast<ScopeBenchCapturer*>(capturer.get());
    if (installed == nullptr) return;
    ScopeBenchCapturer& bench = *installed;
    const double rate = sample_rate();
    bench_trigger_settings settings;
    settings.threshold = trigger_threshold.get_value();
    settings.direction = trigger_direction.get_value();
    settings.hysteresis = hysteresis.get_value();
    settings.holdoff_samples = samples_in(holdoff.get_value(), rate);
    settings.auto_timeout_samples = samples_in(auto_timeout.get_value(), rate);
    bench.set_trigger(settings);
    bench.set_mode(trigger_mode.get_value());
    bench.set_position(trigger_position.get_value());
    if (rate != capture_rate_) {
        // The first update after the capturer was made only hands it the rate.
        if (capture_rate_ != 0.0) bench.restart();
        capture_rate_ = rate;
    }
}

atoms norv_benchscope::bang_received() {
    update_capturer();
    bench_capturer().bang();
    return {};
}

atoms norv_benchscope::arm_received(const atoms& args) {
    // The host hands "arm" whatever words came with it; taking "arm 3" as "arm" would hide a
    // typo or a message meant for something else.
    if (!args.empty()) {
        const std::string text = "arm takes no arguments, got '" + atoms_to_text(args) + "'; not armed";
        host_object_error(host_object(), text.c_str());
        return {};
    }
    update_capturer();
    bench_capturer().arm();
    return {};
}

// ---- timers and repaint ----

atoms norv_benchscope::drain_tick() { return scope_box_handlers::drain_tick(drain_queue, drain_timer); }

atoms norv_benchscope::redraw_tick() {
    return scope_box_handlers::redraw_tick(redraw_queue, redraw_timer, interval.value);
}

atoms norv_benchscope::drain_now() {
    update_capturer();
    // Only feeds: the bench strategy stays whatever the base's "mode" would choose.
    return scope_box_handlers::drain_and_report(*this, [this] { feed_queued_pairs(); });
}

atoms norv_benchscope::repaint() { return scope_box_handlers::repaint(*this); }

// ---- setters ----

atoms norv_benchscope::set_interval(const atoms& args) {
    return scope_box_handlers::set_interval(args, redraw_timer, redraw_timer_running, interval.value);
}

atoms norv_benchscope::set_samples(const atoms& args) { return scope_box_handlers::set_samples(*this, args); }

atoms norv_benchscope::set_range(const atoms& args) { return scope_box_handlers::set_range(*this, args); }

atoms norv_benchscope::setup_color_attributes(const atoms& args) {
    if (args.empty()) return {};
    register_scope_color_attributes(static_cast<host_class*>(static_cast<void*>(args[0])), *this);
    return {};
}

MIRT_EXPORT_CLASS(norv_benchscope)
