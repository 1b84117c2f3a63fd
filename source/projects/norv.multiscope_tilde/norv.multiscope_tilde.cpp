// norv.multiscope~: construction, the channels and their inlets, the transport's feeding, the
// trigger settings, messages and outlets, and the measurements; the rest of the box is the
// skeleton's (scope_box.h). The layers live in multiscope_layers.cpp, the attribute-change
// handler in multiscope_paint.cpp.

#include "source/projects/norv.multiscope_tilde/norv_multiscope.h"
#include "source/projects/norv.multiscope_tilde/scope_measurements.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace quaddle::mirt;

namespace {

constexpr std::size_t default_channels = 2;

} // namespace

std::size_t norv_multiscope::channels_from(const atoms& args, void* box) {
    if (args.empty()) return default_channels;
    const atom& first = args[0];
    if (!first.is_numeric()) {
        const std::string text =
            "the number of channels must be a number from 1 to 8, got '" + atoms_to_text(atoms{first}) + "'; using 2";
        host_object_error(box, text.c_str());
        return default_channels;
    }
    const double wanted = static_cast<double>(first);
    const double whole = std::floor(wanted);
    if (!(whole >= 1.0 && whole <= static_cast<double>(multi_channel_transport::max_channels)) || whole != wanted) {
        const double kept = std::isnan(wanted) ? 2.0 : std::clamp(whole, 1.0, 8.0);
        const std::string text = "the number of channels must be a whole number from 1 to 8, got " +
                                 atoms_to_text(atoms{first}) + "; using " + atoms_to_text(atoms{atom{kept}});
        host_object_error(box, text.c_str());
        return static_cast<std::size_t>(kept);
    }
    return static_cast<std::size_t>(whole);
}

norv_multiscope::norv_multiscope(const atoms& args) : scope_box(args) {
    channels_ = channels_from(args, host_object());
    for (std::size_t c = 0; c < channels_; ++c)
        inputs_.push_back(std::make_unique<inlet<>>(this, "(signal) channel " + std::to_string(c + 1)));
    inputs_.push_back(std::make_unique<inlet<>>(this, "(signal) external trigger input"));
    // The base's two FIFOs carry the first channel and the trigger input; the base never writes
    // them itself, as this box pushes through the transport only.
    transport_ = std::make_unique<multi_channel_transport>(value_fifo, trigger_fifo, channels_ + 1);
    capturer = std::make_unique<ScopeMultiCapturer>(this, static_cast<ScopeMultiListener*>(this), channels_);
    resize_capture(get_sample_count());
    update_capturer();
    start_clocks();
}

norv_multiscope::~norv_multiscope() { stop_clocks(); }

void norv_multiscope::perform(signal_block& in, signal_block& /*out*/) {
    // The host gives one signal per inlet: every channel, then the trigger input.
    if (in.frame_count <= 0 || static_cast<std::size_t>(in.channel_count) < channels_ + 1) return;
    transport_->push(in.channels, static_cast<std::uint64_t>(in.frame_count));
}

void norv_multiscope::feed_queued() {
    if (!active.get_value()) {
        transport_->trim_backlog();
        return;
    }
    double runs[multi_channel_signals_most][multi_channel_transport::drain_run];
    double* signals[multi_channel_signals_most];
    for (std::size_t k = 0; k <= channels_; ++k) signals[k] = runs[k];
    for (;;) {
        const std::uint64_t got = transport_->take(signals, multi_channel_transport::drain_run);
        if (got == 0) break;
        // The capturer is re-read for every run: a bang answered with "samples" resizes it in place.
        multi_capturer().process_frames(signals, got);
    }
}

// ---- norv_scope_base ----

void norv_multiscope::send_trigger_bang() { trigger_output.send(sym_bang); }

::trigger_direction norv_multiscope::get_trigger_direction() { return ::trigger_direction::up; }

double norv_multiscope::get_trigger_threshold() { return trigger_threshold.get_value(); }

multiscope_channel_style norv_multiscope::channel_style(std::size_t c) const {
    return channel_style_from(channel_colors.get_value(), shown.get_value(), gain.get_value(), offset.get_value(),
                              invert.get_value(), c);
}

// ---- the trigger ----

void norv_multiscope::trigger_state_changed(bench_trigger_state state) {
    if (initialized()) state_output.send(symbol{bench_trigger_state_name(state)});
}

void norv_multiscope::capture_shown() {
    if (initialized()) send_measurements();
}

void norv_multiscope::update_capturer() {
    auto* const installed = dynamic_cast<ScopeMultiCapturer*>(capturer.get());
    if (installed == nullptr) return;
    ScopeMultiCapturer& multi = *installed;
    const double rate = sample_rate();
    const std::int32_t source = trigger_source.get_value();
    const bool external = source <= 0;

    bench_trigger_settings settings;
    settings.threshold = external ? external_threshold.get_value() : trigger_threshold.get_value();
    settings.direction = trigger_direction.get_value();
    settings.hysteresis = hysteresis.get_value();
    settings.holdoff_samples = bench_trigger_samples(holdoff.get_value(), rate);
    settings.auto_timeout_samples = bench_trigger_samples(auto_timeout.get_value(), rate);
    multi.set_trigger(settings);

    multi_trigger_source where;
    where.signal = external ? channels_ : std::min<std::size_t>(static_cast<std::size_t>(source), channels_) - 1;
    where.coupling = coupling.get_value();
    where.ac_rate = multi_trigger_ac_rate(rate);
    multi.set_source(where);
    multi.set_mode(trigger_mode.get_value());
    multi.set_position(trigger_position.get_value());
    if (rate != capture_rate_) {
        if (capture_rate_ != 0.0) multi.restart();
        capture_rate_ = rate;
    }
}

atoms norv_multiscope::bang_received() {
    update_capturer();
    multi_capturer().bang();
    return {};
}

atoms norv_multiscope::arm_received(const atoms& args) {
    if (!args.empty()) {
        const std::string text = "arm takes no arguments, got '" + atoms_to_text(args) + "'; not armed";
        host_object_error(host_object(), text.c_str());
        return {};
    }
    update_capturer();
    multi_capturer().arm();
    return {};
}

// ---- the measurements ----

namespace {

atom number_or_none(const std::optional<double>& value) {
    static const symbol none{"none"};
    return value ? atom{*value} : atom{none};
}

} // namespace

void norv_multiscope::send_measurements() {
    // Right to left: the measurements go out after the state and the bang that led to them.
    static const symbol channel{"channel"};
    static const symbol correlation_word{"correlation"};
    ScopeMultiCapturer& multi = multi_capturer();
    const double rate = sample_rate();
    for (std::size_t c = 0; c < channels_; ++c) {
        // The shown buffers stay valid while the patch answers: a resize only replaces them at the
        // next shown capture, which no message can bring about.
        const std::vector<double>& x = multi.shown_channel(c);
        const channel_measurement m = measure_channel(x.data(), x.size(), rate);
        measure_output.send(atoms{atom{channel}, atom{static_cast<std::int64_t>(c + 1)}, number_or_none(m.min),
                                  number_or_none(m.max), number_or_none(m.peak_to_peak), number_or_none(m.rms),
                                  number_or_none(m.dc), number_or_none(m.frequency)});
    }
    if (display.get_value() == multiscope_display::goniometer && channels_ >= 2) {
        const std::vector<double>& l = multi.shown_channel(0);
        const std::vector<double>& r = multi.shown_channel(1);
        measure_output.send(atoms{atom{correlation_word},
                                  number_or_none(correlation(l.data(), r.data(), std::min(l.size(), r.size())))});
    }
}

MIRT_EXPORT_CLASS(norv_multiscope)
