// norv.scope~: construction, teardown, the settings the capture core reads, the pacing timers and
// the setters. The layers live in scope_*_layer.cpp, paint/size/notify in scope_paint.cpp and the
// colour attributes in scope_colors.cpp.

#include "norv_scope.h"

#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "scope_sample_count.h"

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

void norv_scope::send_trigger_bang() { output.send(k_sym_bang); }

::trigger_direction norv_scope::get_trigger_direction() { return trigger_direction.get_value(); }

double norv_scope::get_trigger_threshold() { return trigger_threshold.get_value(); }

std::vector<double> norv_scope::get_range() { return range.get_value(); }

double norv_scope::get_box_width() { return box_width; }

std::uint64_t norv_scope::get_sample_count() { return sample_count_from(samples.get_value()); }

scope_mode norv_scope::get_mode() { return mode.get_value(); }

bool norv_scope::get_active() { return active.get_value(); }

void norv_scope::invalidate_waveform() { host_layer_invalidate(host_object(), nullptr, waveform_layer); }

// ---- timers and repaint ----

atoms norv_scope::drain_tick() {
    drain_queue.set();
    drain_timer.delay(1.0);
    return {};
}

atoms norv_scope::redraw_tick() {
    redraw_queue.set();
    // A tick that raced with "interval" being set to 0 must not re-arm the clock at 0 ms.
    const double period = redraw_period_ms_.load(std::memory_order_relaxed);
    if (period > 0.0) redraw_timer.delay(period);
    return {};
}

atoms norv_scope::drain_now() {
    try {
        drain();
    } catch (const std::bad_alloc&) {
        // The new capturer is left empty and of the right kind, so this is reported once.
        host_object_error(host_object(), "not enough memory for the capture buffers; set \"samples\" lower");
    }
    if (const std::uint64_t dropped = take_dropped_frames(); dropped > 0) {
        const std::string text = std::to_string(dropped) +
                                 " audio frames dropped: the sample queue was full because the main thread fell behind";
        host_object_warn(host_object(), text.c_str());
    }
    return {};
}

atoms norv_scope::repaint() {
    if (initialized()) host_box_redraw(host_object());
    return {};
}

// ---- setters ----

atoms norv_scope::set_interval(const atoms& args) {
    const double x = args.empty() ? 0.0 : static_cast<double>(args[0]);
    redraw_period_ms_.store(x, std::memory_order_relaxed);
    if (x == 0.0) {
        redraw_timer.stop();
        redraw_timer_running = false;
    } else if (!redraw_timer_running) {
        redraw_timer.delay(x);
        redraw_timer_running = true;
    }
    return args;
}

atoms norv_scope::set_samples(const atoms& args) {
    if (args.empty()) return atoms{samples.get_value()};
    const double requested = args[0];
    if (std::isnan(requested)) {
        // The clamp lets a NaN through, and no capture length follows from it.
        const atoms previous{samples.get_value()};
        const std::string text = "samples must be a number; keeping " + atoms_to_text(previous);
        host_object_error(host_object(), text.c_str());
        return previous;
    }
    if (!initialized()) {
        // While the object is being built, a capture that cannot be had fails its creation.
        resize_capture(sample_count_from(requested));
        return args;
    }
    const double previous = samples.get_value();
    const auto keep_previous = [&] {
        // Shrinking back never allocates, and undoes whatever part of the resize went through.
        resize_capture(sample_count_from(previous));
        const std::string text = "not enough memory to capture " + atoms_to_text(atoms{requested}) +
                                 " samples; keeping " + atoms_to_text(atoms{previous});
        host_object_error(host_object(), text.c_str());
        return atoms{previous};
    };
    try {
        resize_capture(sample_count_from(requested));
    } catch (const std::bad_alloc&) {
        return keep_previous();
    } catch (const std::length_error&) {
        return keep_previous();
    }
    return args;
}

atoms norv_scope::set_range(const atoms& args) {
    if (args.size() < 2) {
        host_object_error(host_object(), "range needs two values: minimum and maximum");
        return to_atoms(range.get_value());
    }
    return atoms{args[0], args[1]};
}

MIRT_EXPORT_CLASS(norv_scope)
