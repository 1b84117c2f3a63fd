// The attribute-change handler: invalidates the layers that depend on the changed attribute (the
// paint and size handlers are the skeleton's).

#include "source/projects/norv.multiscope_tilde/norv_multiscope.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"

using namespace quaddle::mirt;
using scope_box_handlers::symbol_set;

namespace {

// What the fill and grid are drawn from. "display" and "shown" belong here because lanes mode
// draws one grid per shown channel. "range" does not: grid lines divide the box evenly, whatever
// values it spans. The set is built once, on the first call.
const symbol_set& background_attributes() {
    static const symbol_set names{symbol{"grid"},
                                  symbol{"grid_line_width"},
                                  symbol{"bgcolor"},
                                  symbol{"activebgcolor"},
                                  symbol{"gridcolor"},
                                  symbol{"activegridcolor"},
                                  symbol{"horizontal_divisions"},
                                  symbol{"vertical_divisions"},
                                  symbol{"rounded"},
                                  symbol{"active"},
                                  symbol{"display"},
                                  symbol{"shown"}};
    return names;
}

// The markers are drawn with the traces, so what places or colours them is here too.
const symbol_set& waveform_attributes() {
    // "active", "display" and "shown" are in both sets, since both layers read them. Gain, offset,
    // invert and colours change only the traces and markers, so they leave the background alone.
    static const symbol_set names{symbol{"line_width"},
                                  symbol{"range"},
                                  symbol{"samples"},
                                  symbol{"active"},
                                  symbol{"show_trigger"},
                                  symbol{"trigger_threshold"},
                                  symbol{"external_threshold"},
                                  symbol{"trigger_source"},
                                  symbol{"trigger_color"},
                                  symbol{"shade_pretrigger"},
                                  symbol{"display"},
                                  symbol{"plot"},
                                  symbol{"channel_colors"},
                                  symbol{"shown"},
                                  symbol{"gain"},
                                  symbol{"offset"},
                                  symbol{"invert"}};
    return names;
}

} // namespace

// Passes the notification on with both sets, which decide what has to be redrawn. When a drawing
// method starts to read another attribute, add its name to that layer's set, or the layer can keep
// showing the old value.
atoms norv_multiscope::attribute_changed(const atoms& args) {
    return scope_box_handlers::invalidate_changed_layers(*this, args, background_attributes(), waveform_attributes());
}
