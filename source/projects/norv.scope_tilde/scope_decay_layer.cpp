// The decay layer: a fading trail behind the trace. At every paint each pixel of the layer is
// darkened by the time since the previous fade and raised to the current waveform pixel, then
// the layer is composited instead of the waveform layer (the trail code both scopes share).

#include "norv_scope.h"
#include "source/projects/norv_scope_common/scope_decay.h"

using namespace quaddle::mirt;

void norv_scope::draw_decay_layer(void* view, const host_rect& rect) {
    paint_decay_layer(host_object(), view, waveform_layer, decay_layer, rect, decay_time.get_value(), last_decay_ns);
}
