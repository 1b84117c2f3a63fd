// ScopeMultiCapturer against the plain model of the bench trigger rules (bench_trigger_model.h),
// which keeps every channel's samples and cuts the capture of each at the trigger sample. The
// bytes choose the channel count, the trigger source among the channels and the external input,
// DC or AC coupling and its rate, and feed frames in runs of one to eight; besides what the bench
// capturer's target checks, every channel of the shown capture must be the model's, cut at the
// same sample, and every capture shown must be announced once.
#include "fuzz/bench_trigger_model.h"
#include "source/projects/norv.multiscope_tilde/scope_multi_capturer.h"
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
    std::fprintf(stderr, "multi capturer mismatch: %s\n", what);
    std::abort();
}

class multi_log : public ScopeMultiListener {
public:
    std::vector<bench_trigger_state> states;
    long shown = 0;
    void trigger_state_changed(bench_trigger_state state) override { states.push_back(state); }
    void capture_shown() override { ++shown; }
};

// The trigger's source as a user would describe it: which signal, and with AC coupling the
// signal minus its mean, followed from the first number after the source was chosen.
struct source_model {
    std::size_t signal = 0; // a channel, or the channel count for the external input
    trigger_coupling coupling = trigger_coupling::dc;
    double rate = 0.001;
    bool started = false;
    double mean = 0.0;

    double compare_value(double x) {
        if (coupling == trigger_coupling::dc) return x;
        if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
        if (started) {
            mean += rate * (x - mean);
        } else {
            mean = x;
            started = true;
        }
        return x - mean;
    }
};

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

multi_trigger_source source_from(std::uint8_t byte, std::size_t channels) {
    static constexpr double rates[] = {0.001, 0.25, 1.0};
    multi_trigger_source s;
    s.signal = byte % (channels + 1);
    s.coupling = (byte & 0x10) != 0 ? trigger_coupling::ac : trigger_coupling::dc;
    s.ac_rate = rates[(byte >> 5) % 3];
    return s;
}

double position_from(std::uint8_t byte) { return (byte % 9) / 8.0; }

plain_scope_owner& owner() {
    static plain_scope_owner instance; // its FIFOs are large: build it once
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    plain_scope_owner& scope = owner();
    scope.bangs = 0;
    multi_log listener;

    const std::size_t channels = 1 + data[8] % 8;
    const std::size_t run_length = 1 + (data[8] >> 3) % 8;
    ScopeMultiCapturer capturer(&scope, &listener, channels);
    bench_model model(channels);
    source_model source;

    const auto apply_source = [&](std::uint8_t byte) {
        const multi_trigger_source s = source_from(byte, channels);
        capturer.set_source(s);
        if (s.signal != source.signal || s.coupling != source.coupling) {
            source.started = false;
            source.mean = 0.0;
        }
        source.signal = s.signal;
        source.coupling = s.coupling;
        source.rate = s.ac_rate;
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

    // Frames wait here and go to the capturer in one process_frames call.
    std::vector<std::vector<double>> run(channels + 1);
    const auto flush = [&] {
        if (run[0].empty()) return;
        const double* signals[multi_channel_signals_most];
        for (std::size_t k = 0; k <= channels; ++k) signals[k] = run[k].data();
        capturer.process_frames(signals, run[0].size());
        for (auto& values : run) values.clear();
    };

    const bench_trigger_settings first = settings_from(data);
    capturer.set_trigger(first);
    model.settings = first;
    capturer.resize(data[5] % 14);
    model.resize(data[5] % 14);
    apply_position(data[6]);
    apply_mode(data[7]);
    apply_source(data[9]);

    std::vector<double> frame(channels);
    for (std::size_t i = 10; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i];
        const std::uint8_t arg = data[i + 1];
        if (op < 0xf8) {
            // Channels that differ from one another, so a capture cut at the wrong sample of one
            // of them, or out of another channel, shows.
            for (std::size_t c = 0; c < channels; ++c)
                frame[c] = level(static_cast<std::uint8_t>(op + c * (2u * arg + 1u) * 29u));
            const double external = (arg & 1) ? level(op) : level(arg);
            for (std::size_t c = 0; c < channels; ++c) run[c].push_back(frame[c]);
            run[channels].push_back(external);
            model.process(frame, source.compare_value(source.signal < channels ? frame[source.signal] : external));
            if (run[0].size() < run_length) continue;
            flush();
        } else {
            flush();
            if (op == 0xff) {
                capturer.resize(arg % 14);
                model.resize(arg % 14);
            } else if (op == 0xfe) {
                apply_position(arg);
            } else if (op == 0xfd) {
                apply_mode(arg);
            } else if (op == 0xfc) {
                capturer.bang();
                if (model.mode == bench_trigger_mode::single) {
                    model.arm();
                } else {
                    model.forced = true;
                }
            } else if (op == 0xfb) {
                capturer.arm();
                model.arm();
            } else if (op == 0xfa) {
                capturer.restart();
                model.restart();
            } else if (op == 0xf9 && i + 6 < size) {
                const bench_trigger_settings s = settings_from(data + i + 1);
                capturer.set_trigger(s);
                model.settings = s;
                i += 4;
            } else if (op == 0xf8) {
                apply_source(arg);
            }
        }

        if (scope.bangs != model.bangs) fail("bang count");
        if (listener.states != model.states) fail("states sent");
        if (listener.shown != model.shows) fail("captures announced");
        if (capturer.state() != model.state) fail("state");
        if (capturer.size() != static_cast<std::uint64_t>(model.n)) fail("capture length");
        if (capturer.shown_length() != model.shown_length()) fail("shown length");
        if (capturer.shown_triggered() != model.shown_triggered) fail("triggered capture");
        if (model.shown_triggered &&
            capturer.shown_trigger_index() != static_cast<std::uint64_t>(model.shown_trigger_at))
            fail("trigger marker");
        if (source.coupling == trigger_coupling::ac && source.started && capturer.source_mean() != source.mean)
            fail("tracked mean");
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<double>& got = capturer.shown_channel(c);
            const std::vector<double>& want = model.shown[c];
            if (got.size() != want.size()) fail("shown channel length");
            for (std::size_t j = 0; j < want.size(); ++j) {
                if (!(got[j] == want[j] || (std::isnan(got[j]) && std::isnan(want[j])))) fail("shown capture");
            }
        }
    }
    return 0;
}
