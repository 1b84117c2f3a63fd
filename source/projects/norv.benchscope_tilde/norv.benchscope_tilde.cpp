// norv.benchscope~: construction, teardown, the trigger settings the capture core reads, the
// trigger messages and outlets; the rest of the box is the skeleton's (scope_box.h). The layers
// live in benchscope_layers.cpp, the attribute-change handler in benchscope_paint.cpp.

#include "source/projects/norv.benchscope_tilde/norv_benchscope.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <cmath>
#include <string>

using namespace quaddle::mirt;

norv_benchscope::norv_benchscope(const atoms& args) : scope_box(args) {
    // The "samples" default sized the base's first capturer; the bench strategy takes its place
    // before any sample arrives.
    capturer = std::make_unique<ScopeBenchCapturer>(this, static_cast<ScopeBenchListener*>(this));
    resize_capture(get_sample_count());
    update_capturer();
    start_clocks();
}

norv_benchscope::~norv_benchscope() { stop_clocks(); }

void norv_benchscope::perform(signal_block& in, signal_block& /*out*/) { push_trigger_pair(in, input2); }

// ---- norv_scope_base ----

void norv_benchscope::send_trigger_bang() { trigger_output.send(sym_bang); }

// The bench capturer compares with its own settings; these serve the base's strategies only.
::trigger_direction norv_benchscope::get_trigger_direction() { return ::trigger_direction::up; }

double norv_benchscope::get_trigger_threshold() { return trigger_threshold.get_value(); }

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
    settings.holdoff_samples = bench_trigger_samples(holdoff.get_value(), rate);
    settings.auto_timeout_samples = bench_trigger_samples(auto_timeout.get_value(), rate);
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

MIRT_EXPORT_CLASS(norv_benchscope)
