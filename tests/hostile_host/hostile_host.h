#pragma once
// A host that answers some requests less helpfully than the reference host does. The test
// programs define a few host routines themselves; loaded plug-ins resolve them to these
// definitions before the reference host's, and each forwards to the reference host's own
// routine unless the test has switched that answer off.
#include <atomic>
#include <string>

namespace hostile {

struct answers {
    // host_layer_start never gives a context: every layer looks valid and never gets drawn.
    std::atomic<bool> no_layer_contexts{false};
    // host_layer_start gives no context for the "waveform" layer: it keeps the size it last had.
    std::atomic<bool> no_waveform_context{false};
    // host_object_get_method finds nothing of these names.
    std::atomic<bool> no_getboxlayer{false};
    std::atomic<bool> no_getsurface{false};
    std::atomic<bool> no_setmethod{false};
    std::atomic<bool> no_gettype{false};

    // What the plug-in asked for, to tell what it did with the answers.
    std::atomic<long> background_paints{0};
    std::atomic<long> waveform_paints{0};
    std::atomic<long> decay_paints{0};
    std::atomic<long> pixel_locks{0};

    void reset_counts();
};

answers& host();

} // namespace hostile
