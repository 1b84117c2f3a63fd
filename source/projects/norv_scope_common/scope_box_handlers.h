#pragma once
// The handlers both scopes give their box the same way: the "samples", "range" and "interval"
// setters, the paint handler, the size handler and the attribute-change handler. Each is written
// once over the scope class, which passes what it keeps to itself. All main thread.

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "framework/mirt.h"
#include "source/projects/norv.scope_tilde/scope_sample_count.h"

namespace scope_box_handlers {

using quaddle::mirt::atom;
using quaddle::mirt::atoms;
using symbol_set = std::unordered_set<quaddle::mirt::symbol>;

// "samples": resizes the capture. While the object is being built, a capture that cannot be had
// fails its creation; afterwards the previous length is kept and the console says why.
template <class Scope>
atoms set_samples(Scope& scope, const atoms& args) {
    using quaddle::mirt::atoms_to_text;
    // Each value is spelled as an atom: clang takes a bare double in braces for the list's length.
    if (args.empty()) return atoms{atom{scope.samples.get_value()}};
    const double requested = args[0];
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

// "interval": 0 stops the repaint clock, anything else starts it unless it runs. `period_ms` is
// what the redraw tick on the scheduler thread reads instead of the attribute.
inline atoms set_interval(const atoms& args, quaddle::mirt::timer& redraw_timer, bool& redraw_timer_running,
                          std::atomic<double>& period_ms) {
    const double x = args.empty() ? 0.0 : static_cast<double>(args[0]);
    period_ms.store(x, std::memory_order_relaxed);
    if (x == 0.0) {
        redraw_timer.stop();
        redraw_timer_running = false;
    } else if (!redraw_timer_running) {
        redraw_timer.delay(x);
        redraw_timer_running = true;
    }
    return args;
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

inline constexpr double k_min_box_side = 10.0;

// "oksize": bounds the box, keeps its width for the columns and throws every layer away.
template <class Scope>
atoms accept_size(Scope& scope, const atoms& args) {
    auto* proposed = args.empty() ? nullptr : static_cast<host_rect*>(static_cast<void*>(args[0]));
    if (proposed != nullptr) {
        // The host keeps what we write back; a NaN passes unchanged.
        if (proposed->width < k_min_box_side) proposed->width = k_min_box_side;
        if (proposed->height < k_min_box_side) proposed->height = k_min_box_side;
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
    if (note.sender != box || note.name != quaddle::mirt::k_sym_attr_modified) return {};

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

}  // namespace scope_box_handlers
