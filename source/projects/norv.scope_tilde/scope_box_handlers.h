#pragma once
// The handlers both scopes give their box the same way: the clock ticks and the drain, the
// "samples", "range" and "interval" setters, the paint handler, the size handler and the
// attribute-change handler. Each is written once over the scope class, which passes what it keeps
// to itself. All main thread, except the ticks (scheduler thread).

#include "framework/mirt.h"
#include "source/projects/norv.scope_tilde/drawing/scope_background.h"
#include "source/projects/norv.scope_tilde/drawing/scope_trace.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace scope_box_handlers {

using quaddle::mirt::atom;
using quaddle::mirt::atoms;
using symbol_set = std::unordered_set<quaddle::mirt::symbol>;

// "samples": resizes the capture. A NaN is refused. While the object is being built, a capture
// that cannot be had fails its creation; afterwards the previous length is kept and the console
// says why.
template <class Scope>
atoms set_samples(Scope& scope, const atoms& args) {
    using quaddle::mirt::atoms_to_text;
    // Each value is spelled as an atom: clang takes a bare double in braces for the list's length.
    if (args.empty()) return atoms{atom{scope.samples.get_value()}};
    const double requested = args[0];
    if (std::isnan(requested)) {
        // The clamp lets a NaN through, and no capture length follows from it.
        const atoms previous{atom{scope.samples.get_value()}};
        const std::string text = "samples must be a number; keeping " + atoms_to_text(previous);
        host_object_error(scope.host_object(), text.c_str());
        return previous;
    }
    if (!scope.initialized()) {
        scope.resize_capture(sample_count_from(requested));
        return args;
    }
    const double previous = scope.samples.get_value();
    const auto keep_previous = [&] {
        // Shrinking back never allocates, and undoes whatever part of the resize went through.
        scope.resize_capture(sample_count_from(previous));
        const std::string text = "not enough memory to capture " + atoms_to_text(atoms{atom{requested}}) +
                                 " samples; keeping " + atoms_to_text(atoms{atom{previous}});
        host_object_error(scope.host_object(), text.c_str());
        return atoms{atom{previous}};
    };
    try {
        scope.resize_capture(sample_count_from(requested));
    } catch (const std::bad_alloc&) {
        return keep_previous();
    } catch (const std::length_error&) {
        return keep_previous();
    }
    return args;
}

// "range": the minimum and the maximum; anything shorter keeps the range as it is.
template <class Scope>
atoms set_range(Scope& scope, const atoms& args) {
    if (args.size() < 2) {
        host_object_error(scope.host_object(), "range needs two values: minimum and maximum");
        return quaddle::mirt::to_atoms(scope.range.get_value());
    }
    return atoms{args[0], args[1]};
}

// The drain clock's tick, on the scheduler thread: only asks for the drain on the main thread.
inline atoms drain_tick(quaddle::mirt::queue& drain_queue, quaddle::mirt::timer& drain_timer) {
    drain_queue.set();
    drain_timer.delay(1.0);
    return {};
}

// The repaint clock's tick, on the scheduler thread: asks for a repaint and re-arms the clock by
// the current value of "interval", read from the attribute itself at every tick. Only the
// "interval" setter writes that value after the attribute is built, and always atomically (see
// set_interval), so the tick needs no copy of its own, whose construction could come after the
// default's setter had already armed the clock.
inline atoms redraw_tick(quaddle::mirt::queue& redraw_queue, quaddle::mirt::timer& redraw_timer,
                         double& interval_value) {
    redraw_queue.set();
    // A tick that raced with "interval" being set to 0 must not re-arm the clock at 0 ms.
    const double period = std::atomic_ref<double>{interval_value}.load(std::memory_order_relaxed);
    if (period > 0.0) redraw_timer.delay(period);
    return {};
}

// The drain on the main thread, and what it has to say: a capture that could not be allocated,
// and frames the audio thread had to drop. `drain` is the scope's own: the base's whole drain, or
// only its feeding for a scope that keeps a strategy of its own.
template <class Scope, class Drain>
atoms drain_and_report(Scope& scope, Drain&& drain) {
    try {
        drain();
    } catch (const std::bad_alloc&) {
        // The new capturer is left empty and of the right kind, so this is reported once.
        host_object_error(scope.host_object(), "not enough memory for the capture buffers; set \"samples\" lower");
    }
    if (const std::uint64_t dropped = scope.take_dropped_frames(); dropped > 0) {
        const std::string text = std::to_string(dropped) +
                                 " audio frames dropped: the sample queue was full because the main thread fell behind";
        host_object_warn(scope.host_object(), text.c_str());
    }
    return {};
}

// The repaint queue element: asks the host to repaint the box (not the prototype's).
template <class Scope>
atoms repaint(Scope& scope) {
    if (scope.initialized()) host_box_redraw(scope.host_object());
    return {};
}

// "interval": 0 stops the repaint clock, anything else starts it unless it runs. The setter
// stores the value into the attribute itself, atomically, and answers nothing, so the framework
// leaves the value as stored: the redraw tick reads it on the scheduler thread meanwhile.
inline atoms set_interval(const atoms& args, quaddle::mirt::timer& redraw_timer, bool& redraw_timer_running,
                          double& interval_value) {
    static_assert(std::atomic_ref<double>::is_always_lock_free, "the scheduler thread must never wait for it");
    const double x = args.empty() ? 0.0 : static_cast<double>(args[0]);
    std::atomic_ref<double>{interval_value}.store(x, std::memory_order_relaxed);
    if (x == 0.0) {
        redraw_timer.stop();
        redraw_timer_running = false;
    } else if (!redraw_timer_running) {
        redraw_timer.delay(x);
        redraw_timer_running = true;
    }
    return {};
}

// "paint": the three layers in order; the waveform layer composites itself unless the decay
// layer takes over.
template <class Scope>
atoms paint_layers(Scope& scope, const atoms& args) {
    const quaddle::mirt::ui_target target{args};
    host_rect rect{};
    host_box_rect_for_view(scope.host_object(), target.view, &rect);
    scope.draw_background_layer(target.view, rect);
    scope.draw_waveform_layer(target.view, rect);
    if (scope.decay_time.get_value() > 0.0) scope.draw_decay_layer(target.view, rect);
    return {};
}

// The background's look from the scope's attributes, in the colours of its active state;
// `time_divisions` is the value of its divisions across the width.
template <class Scope>
scope_background_style background_style(const Scope& scope, std::int32_t time_divisions) {
    using quaddle::mirt::to_host_color;
    const bool is_active = scope.active.get_value();
    scope_background_style style;
    style.fill = to_host_color(is_active ? scope.activebgcolor : scope.bgcolor);
    style.lines = to_host_color(is_active ? scope.activegridcolor : scope.gridcolor);
    style.corner = scope.rounded.get_value();
    style.line_width = scope.grid_line_width.get_value();
    style.grid = scope.grid.get_value();
    style.time_divisions = time_divisions;
    style.value_divisions = scope.vertical_divisions.get_value();
    return style;
}

// The trace's look from the scope's attributes, in the colour of its active state.
template <class Scope>
scope_trace_style trace_style(const Scope& scope, trace_orientation orientation) {
    scope_trace_style style;
    style.color = quaddle::mirt::to_host_color(scope.active.get_value() ? scope.activelinecolor : scope.linecolor);
    style.line_width = scope.line_width.get_value();
    style.smoothing = scope.smooth.get_value();
    style.orientation = orientation;
    return style;
}

inline constexpr double min_box_side = 10.0;

// "oksize": bounds the box, keeps its width for the columns and throws every layer away.
template <class Scope>
atoms accept_size(Scope& scope, const atoms& args) {
    auto* proposed = args.empty() ? nullptr : static_cast<host_rect*>(static_cast<void*>(args[0]));
    if (proposed != nullptr) {
        // The host keeps what we write back; a NaN passes unchanged.
        if (proposed->width < min_box_side) proposed->width = min_box_side;
        if (proposed->height < min_box_side) proposed->height = min_box_side;
        scope.box_width = proposed->width;
    }
    void* const box = scope.host_object();
    host_layer_invalidate(box, nullptr, scope.waveform_layer);
    host_layer_invalidate(box, nullptr, scope.background_layer);
    // The only place the decay trail is cleared.
    host_layer_invalidate(box, nullptr, scope.decay_layer);
    scope.resize_columns();
    return atoms{1};
}

// "notify": an attribute of this box changed; invalidates the layers that depend on it and asks
// for a repaint.
template <class Scope>
atoms invalidate_changed_layers(Scope& scope, const atoms& args, const symbol_set& background_attributes,
                                const symbol_set& waveform_attributes) {
    const quaddle::mirt::notification note{args};
    void* const box = scope.host_object();
    if (note.sender != box || note.name != quaddle::mirt::sym_attr_modified) return {};

    // The empty symbol, when the data object cannot tell its name, is in no set.
    const quaddle::mirt::symbol name = note.attribute_name();
    bool invalidated = false;
    if (background_attributes.contains(name)) {
        host_layer_invalidate(box, nullptr, scope.background_layer);
        invalidated = true;
    }
    if (waveform_attributes.contains(name)) {
        host_layer_invalidate(box, nullptr, scope.waveform_layer);
        invalidated = true;
    }
    if (invalidated && scope.initialized()) host_box_redraw(box);
    return {};
}

} // namespace scope_box_handlers
