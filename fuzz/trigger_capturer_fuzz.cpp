// ScopeTriggerCapturer against a plain model of the trigger rules: after every sample the bangs,
// the waveform invalidations and the shown capture must agree, whatever the levels, directions,
// thresholds, NaNs and resizes the bytes describe.
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"
#include "source/projects/norv.scope_tilde/scope_trigger_capturer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "trigger capturer mismatch: %s\n", what);
    // The abort is what makes libFuzzer treat the current input as a failure and keep it.
    std::abort();
}

// The rules written out once more, as plainly as possible.
struct trigger_model {
    bool armed = true;
    std::vector<double> first, second;
    // Selects the buffer on show; samples go into the other one, so a half-filled capture is never
    // visible.
    bool first_shown = false;
    bool capturing = false;
    std::int32_t index = -1;
    long bangs = 0;
    long invalidations = 0;

    // Leaves index, armed and capturing alone: shrinking from 8 to 3 with index at 5 makes the
    // next sample end a running capture.
    void resize(std::size_t n) {
        if (n == first.size()) return;
        first.resize(n, 0.0);
        second.resize(n, 0.0);
    }
    const std::vector<double>& shown() const { return first_shown ? first : second; }

    // With length 3, a trigger on sample 1 stores samples 1 to 3, sample 4 swaps the buffers,
    // sample 5 can re-arm and sample 6 is the earliest next bang.
    void process(double value, double trigger, int direction, double threshold) {
        // A NaN on either side compares false, so it never fires and counts as a sample that can
        // re-arm.
        const bool met = direction == 0 ? trigger > threshold : direction == 1 ? trigger < threshold : false;
        const auto length = static_cast<std::int64_t>(first.size());
        if (armed) {
            if (met) {
                ++bangs;
                index = -1;
                armed = false;
                capturing = true;
            }
        } else if (!met) {
            armed = index < 0 || index >= length;
        }
        // Adding in 64 bits avoids signed overflow; the stored index then wraps to negative, which
        // the k >= 0 test keeps out of the buffers.
        const std::int64_t k = std::int64_t{index} + 1;
        index = static_cast<std::int32_t>(static_cast<std::uint32_t>(k));
        if (k >= 0 && k < length) {
            (first_shown ? second : first)[static_cast<std::size_t>(k)] = value;
        } else if (capturing) {
            first_shown = !first_shown;
            capturing = false;
            ++invalidations;
        }
    }
};

// Byte 0 gives NaN, 128 gives 0.0 and 255 gives 1.984375; steps of 1/64 are exact, so trigger and
// threshold can be equal.
double level(std::uint8_t byte) {
    if (byte == 0) return std::numeric_limits<double>::quiet_NaN();
    return (static_cast<int>(byte) - 128) / 64.0;
}

plain_scope_owner& owner() {
    static plain_scope_owner instance; // its FIFOs are large: build it once
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    plain_scope_owner& scope = owner();
    // The owner outlives each input, so its settings and counters are set afresh here to match a
    // new model.
    scope.direction = static_cast<trigger_direction>(data[0] % 3); // 2: a direction that never fires
    scope.threshold = level(data[1]);
    scope.bangs = 0;
    scope.invalidations = 0;

    ScopeTriggerCapturer capturer(&scope);
    trigger_model model;
    // From 1 to 12 samples, never empty: byte 23 gives 12.
    const std::size_t length = 1 + data[2] % 12;
    capturer.resize(length);
    model.resize(length);

    for (std::size_t i = 3; i + 1 < size; i += 2) {
        if (data[i] == 0xff) { // a "samples" change in the middle of the stream
            const std::size_t n = 1 + data[i + 1] % 12;
            capturer.resize(n);
            model.resize(n);
            continue;
        }
        const double value = level(data[i]);
        // An odd byte lets the signal trigger itself; an even one, 0 for NaN included, gives a
        // separate trigger level.
        const double trigger = (data[i + 1] & 1) ? value : level(data[i + 1]);
        capturer.process(value, trigger);
        model.process(value, trigger, static_cast<int>(scope.direction), scope.threshold);

        if (scope.bangs != model.bangs) fail("bang count");
        if (scope.invalidations != model.invalidations) fail("waveform invalidations");
        // Checked before the loop below, which indexes both captures by the model's length.
        if (capturer.size() != model.first.size()) fail("capture length");
        const auto& shown = model.shown();
        for (std::size_t j = 0; j < shown.size(); ++j) {
            const double got = capturer.get(static_cast<std::int32_t>(j));
            if (!(got == shown[j] || (std::isnan(got) && std::isnan(shown[j])))) fail("shown capture");
        }
    }
    return 0;
}
