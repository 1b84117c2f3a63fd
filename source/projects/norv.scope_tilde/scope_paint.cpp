// Paint orchestration: the paint handler draws the three layers in order, the size handler bounds
// the box and throws the layers away, and the attribute-change handler invalidates the layers
// that depend on the changed attribute.

#include "source/projects/norv.scope_tilde/norv_scope.h"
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
                                  symbol{"horizonal_divisions"},
                                  symbol{"vertical_divisions"},
                                  symbol{"rounded"},
                                  symbol{"active"}};
    return names;
}

const symbol_set& waveform_attributes() {
    static const symbol_set names{symbol{"line_width"}, symbol{"linecolor"}, symbol{"range"},
                                  symbol{"samples"},    symbol{"smooth"},    symbol{"active"}};
    return names;
}

} // namespace

atoms norv_scope::paint_layers(const atoms& args) { return scope_box_handlers::paint_layers(*this, args); }

atoms norv_scope::accept_size(const atoms& args) { return scope_box_handlers::accept_size(*this, args); }

atoms norv_scope::attribute_changed(const atoms& args) {
    return scope_box_handlers::invalidate_changed_layers(*this, args, background_attributes(), waveform_attributes());
}
