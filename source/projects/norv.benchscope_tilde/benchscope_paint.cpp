// The attribute-change handler: invalidates the layers that depend on the changed attribute (the
// paint and size handlers are the skeleton's).

#include "source/projects/norv.benchscope_tilde/norv_benchscope.h"
#include "source/projects/norv.scope_tilde/scope_box_handlers.h"

using namespace quaddle::mirt;
using scope_box_handlers::symbol_set;

namespace {

// Both sets are built once, on first use from whichever thread (a function-local static is
// initialised under the language's one-time guard), and only read afterwards.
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
                                  symbol{"active"}};
    return names;
}

// The trigger marker is drawn with the trace, so what places or colours it is here too.
const symbol_set& waveform_attributes() {
    static const symbol_set names{symbol{"line_width"},    symbol{"linecolor"},       symbol{"activelinecolor"},
                                  symbol{"range"},         symbol{"samples"},         symbol{"smooth"},
                                  symbol{"active"},        symbol{"show_trigger"},    symbol{"trigger_threshold"},
                                  symbol{"trigger_color"}, symbol{"shade_pretrigger"}};
    return names;
}

} // namespace

atoms norv_benchscope::attribute_changed(const atoms& args) {
    return scope_box_handlers::invalidate_changed_layers(*this, args, background_attributes(), waveform_attributes());
}
