// ScopeBenchCapturer against a plain model of the bench trigger rules: the model keeps every input
// sample and cuts each capture straight out of that history, where the capturer works from a ring
// of N. After every step the bangs, the states sent, the shown capture and its trigger marker must
// agree, whatever the levels, hysteresis, holdoff, auto timeouts, positions, modes, resizes,
// restarts, bangs and arms the bytes describe: among them forces and arms while a capture is
// filling, which must not lose it, and resizes, after which the shown capture keeps its length.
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

// The state changes, in order.
class state_log : public ScopeBenchListener {
public:
    std::vector<bench_trigger_state> states;
    void trigger_state_changed(bench_trigger_state state) override { states.push_back(state); }
};

// The rules written out once more, as plainly as possible, in absolute sample numbers.
struct bench_model {
    std::vector<double> input;    // every sample so far
    std::int64_t zero_before = 0; // samples before this one were dropped by a resize: 0
    std::int64_t n = 0;
    double position = 0.5;
    bench_trigger_mode mode = bench_trigger_mode::automatic;
    bench_trigger_settings settings;

    std::vector<double> shown;
    bool shown_triggered = false;
    std::int64_t shown_trigger_at = 0;

    bench_trigger_state state = bench_trigger_state::armed;
    std::vector<bench_trigger_state> states;
    long bangs = 0;

    std::int64_t rearm_at = 0;
    bool below = false;
    bool above = false;
    bool forced = false;
    bool arm_after = false;        // single mode: armed while a capture was filling
    bool stopped = false;          // single mode after its trigger, until armed
    std::int64_t pending = -1;     // sample of a trigger whose capture is not shown yet
    std::int64_t quiet_since = -1; // the last trigger, or the sample before the last start
    std::int64_t free_since = -1;  // where auto began to run free, while it does

    std::int64_t p() const {
        return std::min(static_cast<std::int64_t>(std::floor(position * static_cast<double>(n))), n - 1);
    }
    double at(std::int64_t sample) const {
        return sample < zero_before || sample < 0 ? 0.0 : input[static_cast<std::size_t>(sample)];
    }
    void set_state(bench_trigger_state s) {
        if (s == state) return;
        state = s;
        states.push_back(s);
    }
    void show(std::int64_t first, bool triggered, std::int64_t trigger_at) {
        shown.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) shown[static_cast<std::size_t>(i)] = at(first + i);
        shown_triggered = triggered;
        shown_trigger_at = trigger_at;
    }
    void restart() {
        const auto now = static_cast<std::int64_t>(input.size());
        rearm_at = now;
        below = above = forced = arm_after = stopped = false;
        pending = -1;
        quiet_since = now - 1;
        free_since = -1;
        set_state(bench_trigger_state::armed);
    }
    void resize(std::int64_t count) {
        count = std::max<std::int64_t>(count, 2);
        if (count == n) return;
        const auto now = static_cast<std::int64_t>(input.size());
        zero_before = std::max(zero_before, now - std::min(n, count));
        n = count;
        // The shown capture keeps its own length until the next one; the first sizing shows zeros.
        if (shown.empty()) shown.assign(static_cast<std::size_t>(n), 0.0);
        restart();
    }
    // "arm", and "bang" in single mode: once the capture under way, if any, is shown.
    void arm() {
        if (mode != bench_trigger_mode::single) return;
        if (pending >= 0) {
            arm_after = true;
        } else {
            restart();
        }
    }

    void process(double value, double t) {
        input.push_back(value);
        const auto s = static_cast<std::int64_t>(input.size()) - 1;
        const double h = settings.threshold;
        const bool up = settings.direction != bench_trigger_direction::down;
        const bool down = settings.direction != bench_trigger_direction::up;

        bool fire = false;
        // A force is dropped while a capture is still to be shown.
        const bool force = forced && pending < 0;
        forced = false;
        if (force) {
            fire = true;
        } else if (!stopped && s >= rearm_at) {
            if (state == bench_trigger_state::triggered) set_state(bench_trigger_state::armed);
            if ((up && below && t > h) || (down && above && t < h)) {
                fire = true;
            } else {
                if (up && t <= h - settings.hysteresis) below = true;
                if (down && t >= h + settings.hysteresis) above = true;
            }
        }
        if (fire) {
            const std::int64_t q = n - p();
            rearm_at = s + std::max(q, static_cast<std::int64_t>(settings.holdoff_samples));
            below = above = false;
            pending = s;
            quiet_since = s;
            free_since = -1;
            if (mode == bench_trigger_mode::single) stopped = true;
            set_state(bench_trigger_state::triggered);
            ++bangs;
        }
        // A trigger at k shows k - P to k + Q - 1 once k + Q - 1 has arrived.
        if (pending >= 0 && s == pending + (n - p()) - 1) {
            show(pending - p(), true, p());
            pending = -1;
            if (mode == bench_trigger_mode::single) {
                set_state(bench_trigger_state::stopped);
                if (arm_after) restart();
            }
        }
        if (mode == bench_trigger_mode::automatic && !fire) {
            const std::int64_t timeout = std::max(static_cast<std::int64_t>(settings.auto_timeout_samples), n);
            if (free_since < 0 && s - quiet_since >= timeout) free_since = s;
            if (free_since >= 0 && (s - free_since) % n == 0) {
                set_state(bench_trigger_state::automatic);
                show(s - n + 1, false, 0);
            }
        }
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
            model.process(value, trigger);
        }

        if (scope.bangs != model.bangs) fail("bang count");
        if (listener.states != model.states) fail("states sent");
        if (capturer.state() != model.state) fail("state");
        if (capturer.size() != static_cast<std::uint64_t>(model.n)) fail("capture length");
        if (capturer.shown_length() != model.shown.size()) fail("shown length");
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
        if (way == 2 && capturer.shown_samples().size() != model.shown.size()) fail("shown runs");
        for (std::size_t j = 0; j < model.shown.size(); ++j) {
            const double got = whole != nullptr ? whole[j] : capturer.get(static_cast<std::int32_t>(j));
            const double want = model.shown[j];
            if (!(got == want || (std::isnan(got) && std::isnan(want)))) fail("shown capture");
        }
    }
    return 0;
}
