// Paint orchestration: the paint handler draws the three layers in order, the size handler bounds
// the box and throws the layers away, and the attribute-change handler invalidates the layers
// that depend on the changed attribute.

#include <unordered_set>

#include "norv_benchscope.h"

using namespace quaddle::mirt;

namespace {

using symbol_set = std::unordered_set<symbol>;

// Both sets are built once, on first use from whichever thread (a function-local static is
// initialised under the language's one-time guard), and only read afterwards.
const symbol_set& background_attributes() {
    static const symbol_set names{symbol{"grid"},          symbol{"grid_line_width"},      symbol{"bgcolor"},
                                  symbol{"activebgcolor"}, symbol{"gridcolor"},            symbol{"activegridcolor"},
                                  symbol{"horizontal_divisions"}, symbol{"vertical_divisions"}, symbol{"rounded"},
                                  symbol{"active"}};
    return names;
}

// The trigger marker is drawn with the trace, so what places or colours it is here too.
const symbol_set& waveform_attributes() {
    static const symbol_set names{symbol{"line_width"},   symbol{"linecolor"},         symbol{"activelinecolor"},
                                  symbol{"range"},        symbol{"samples"},           symbol{"smooth"},
                                  symbol{"active"},       symbol{"show_trigger"},      symbol{"trigger_threshold"},
                                  symbol{"gridcolor"},    symbol{"activegridcolor"}};
    return names;
}

// The attribute a notification's data object stands for; the empty symbol, which is in neither
// set, when it cannot tell.
symbol attribute_name(void* attribute) {
    if (attribute == nullptr) return symbol{};
    const host_method getname = host_object_get_method(attribute, k_sym_getname);
    if (getname == nullptr) return symbol{};
    return symbol{reinterpret_cast<host_symbol* (*)(void*)>(getname)(attribute)};
}

constexpr double k_min_box_side = 10.0;

}  // namespace

atoms norv_benchscope::paint_layers(const atoms& args) {
    const ui_target target{args};
    host_rect rect{};
    host_box_rect_for_view(host_object(), target.view, &rect);
    draw_background_layer(target.view, rect);
    // Composites the waveform layer itself unless the decay layer takes over.
    draw_waveform_layer(target.view, rect);
    if (decay_time.get_value() > 0.0) draw_decay_layer(target.view, rect);
    return {};
}

atoms norv_benchscope::accept_size(const atoms& args) {
    auto* proposed = args.empty() ? nullptr : static_cast<host_rect*>(static_cast<void*>(args[0]));
    if (proposed != nullptr) {
        // The host keeps what we write back; a NaN passes unchanged.
        if (proposed->width < k_min_box_side) proposed->width = k_min_box_side;
        if (proposed->height < k_min_box_side) proposed->height = k_min_box_side;
        box_width = proposed->width;
    }
    void* const box = host_object();
    host_layer_invalidate(box, nullptr, waveform_layer);
    host_layer_invalidate(box, nullptr, background_layer);
    // The only place the decay trail is cleared.
    host_layer_invalidate(box, nullptr, decay_layer);
    resize_columns();
    return atoms{1};
}

atoms norv_benchscope::attribute_changed(const atoms& args) {
    const notification note{args};
    void* const box = host_object();
    if (note.sender != box || note.name != k_sym_attr_modified) return {};

    const symbol name = attribute_name(note.data);
    bool invalidated = false;
    if (background_attributes().contains(name)) {
        host_layer_invalidate(box, nullptr, background_layer);
        invalidated = true;
    }
    if (waveform_attributes().contains(name)) {
        host_layer_invalidate(box, nullptr, waveform_layer);
        invalidated = true;
    }
    if (invalidated && initialized()) host_box_redraw(box);
    return {};
}
