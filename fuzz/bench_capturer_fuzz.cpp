// ScopeBenchCapturer against a plain model of the bench trigger rules: the model keeps every input
// sample and cuts each capture straight out of that history, where the capturer works from a ring
// of N. After every step the bangs, the states sent, the shown capture and its trigger marker must
// agree, whatever the levels, hysteresis, holdoff, auto timeouts, positions, modes, resizes,
// restarts, bangs and arms the bytes describe: among them forces and arms while a capture is
// filling, which must not lose it, and resizes, after which the shown capture keeps its length.
#include "fuzz/bench_trigger_model.h"
#include "source/projects/norv.benchscope_tilde/scope_bench_capturer.h"
#include "source/projects/norv.scope_tilde/scope_plain_owner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench capturer mismatch: %s\n", what);
    std::abort();
}

double level(std::uint8_t byte) {
    if (byte == 0) return std::numeric_limits<double>::quiet_NaN();
    return (static_cast<int>(byte) - 128) / 64.0;
}

bench_trigger_settings settings_from(const std::uint8_t* bytes) {
    bench_trigger_settings s;
    s.direction = static_cast<bench_trigger_direction>(bytes[0] % 3);
    s.threshold = level(bytes[1]);
    s.hysteresis = (bytes[2] % 64) / 64.0;
    s.holdoff_samples = bytes[3] % 24;
    s.auto_timeout_samples = bytes[4] % 40;
    return s;
}

double position_from(std::uint8_t byte) { return (byte % 9) / 8.0; }

plain_scope_owner& owner() {
    static plain_scope_owner instance; // its FIFOs are large: build it once
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    plain_scope_owner& scope = owner();
    scope.bangs = 0;
    state_log listener;

    ScopeBenchCapturer capturer(&scope, &listener);
    bench_model model;
    const auto apply_settings = [&](const bench_trigger_settings& s) {
        capturer.set_trigger(s);
        model.settings = s;
    };
    const auto apply_mode = [&](std::uint8_t byte) {
        const auto mode = static_cast<bench_trigger_mode>(byte % 3);
        capturer.set_mode(mode);
        if (mode != model.mode) {
            model.mode = mode;
            model.restart();
        }
    };
    const auto apply_position = [&](std::uint8_t byte) {
        const double position = position_from(byte);
        capturer.set_position(position);
        if (position != model.position) {
            model.position = position;
            model.restart();
        }
    };

    apply_settings(settings_from(data));
    capturer.resize(data[5] % 14);
    model.resize(data[5] % 14);
    apply_position(data[6]);
    apply_mode(data[7]);

    for (std::size_t i = 8; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        if (op == 0xff) { // a "samples" change in the middle of a capture
            capturer.resize(arg % 14);
            model.resize(arg % 14);
        } else if (op == 0xfe) {
            apply_position(arg);
        } else if (op == 0xfd) {
            apply_mode(arg);
        } else if (op == 0xfc) { // "bang"
            capturer.bang();
            if (model.mode == bench_trigger_mode::single) {
                model.arm();
            } else {
                model.forced = true;
            }
        } else if (op == 0xfb) { // "arm"
            capturer.arm();
            model.arm();
        } else if (op == 0xfa) { // a new sample rate
            capturer.restart();
            model.restart();
        } else if (op == 0xf9 && i + 6 < size) { // new trigger settings: no restart
            apply_settings(settings_from(data + i + 1));
            i += 4;
        } else {
            const double value = level(op);
            const double trigger = (arg & 1) ? value : level(arg);
            capturer.process(value, trigger);
            model.process({value}, trigger);
        }

        if (scope.bangs != model.bangs) fail("bang count");
        if (listener.states != model.states) fail("states sent");
        if (capturer.state() != model.state) fail("state");
        if (capturer.size() != static_cast<std::uint64_t>(model.n)) fail("capture length");
        if (capturer.shown_length() != model.shown_length()) fail("shown length");
        if (capturer.shown_triggered() != model.shown_triggered) fail("triggered capture");
        if (model.shown_triggered &&
            capturer.shown_trigger_index() != static_cast<std::uint64_t>(model.shown_trigger_at))
            fail("trigger marker");
        // Read one of three ways: through get, the whole buffer, or the runs the reduction reads
        // (the last two also move what is left in the ring into the held copy).
        const int way = (arg >> 1) & 3;
        const double* whole = way == 3   ? capturer.drawing_buffer().data()
                              : way == 2 ? capturer.shown_samples().first
                                         : nullptr;
        if (way == 2 && capturer.shown_samples().size() != model.shown_length()) fail("shown runs");
        for (std::size_t j = 0; j < model.shown_length(); ++j) {
            const double got = whole != nullptr ? whole[j] : capturer.get(static_cast<std::int32_t>(j));
            const double want = model.shown[0][j];
            if (!(got == want || (std::isnan(got) && std::isnan(want)))) fail("shown capture");
        }
    }
    return 0;
}
