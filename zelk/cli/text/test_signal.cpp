/*
 * Turns a signal description such as "sine:freq=2,amp=0.5" into a test_signal, writes one back as
 * text, and computes its samples. The shapes table drives the parser, the printer and the help, so
 * the keys a shape takes are decided there. signal_generator derives each sample from the frame
 * number alone, so blocks may be computed in any order and still join up. For sines with a
 * whole-frame period, a sine_memo made by make_memo() lets fill() reuse earlier sine results.
 */
#include "zelk/cli/text/test_signal.h"

#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace zelk::cli {
namespace {

struct shape_entry {
    signal_shape shape;
    std::string_view name;
    std::string_view keys; // the keys it accepts, space-separated, in canonical order
};

// A key added to a row must also be known to key_value() and set_key(): both treat a name they
// don't test for as their last case, seed in the one and offset in the other.
constexpr std::array<shape_entry, 8> shapes{{
    {signal_shape::sine, "sine", "freq amp offset phase"},
    {signal_shape::square, "square", "freq amp offset phase duty noise seed"},
    {signal_shape::saw, "saw", "freq amp offset phase"},
    {signal_shape::triangle, "triangle", "freq amp offset phase"},
    {signal_shape::noise, "noise", "amp offset seed"},
    {signal_shape::chirp, "chirp", "freq to time amp offset phase"},
    {signal_shape::impulse, "impulse", "freq amp offset phase"},
    {signal_shape::dc, "dc", "offset"},
}};

const shape_entry& entry_for(signal_shape shape) {
    for (const auto& entry : shapes) {
        if (entry.shape == shape) return entry;
    }
    return shapes.front();
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. That is how the
// parser comes to refuse "sine:" and a trailing comma. The parts are views into `text` and must
// not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

bool takes_key(const shape_entry& entry, std::string_view key) {
    for (std::string_view known : split(entry.keys, ' ')) {
        if (known == key) return true;
    }
    return false;
}

double key_value(const test_signal& signal, std::string_view key) {
    if (key == "freq") return signal.freq;
    if (key == "amp") return signal.amp;
    if (key == "offset") return signal.offset;
    if (key == "phase") return signal.phase;
    if (key == "duty") return signal.duty;
    if (key == "to") return signal.to;
    if (key == "time") return signal.time;
    if (key == "noise") return signal.noise;
    return static_cast<double>(signal.seed);
}

[[noreturn]] void bad(std::string_view whole, const std::string& why) {
    throw usage_error("bad signal '" + std::string(whole) + "': " + why);
}

// Checks the range of one value and stores it. The caller has already matched the key against the
// shape's row, so the final else can only be offset. `whole` serves just the error message.
void set_key(test_signal& signal, std::string_view whole, std::string_view key, std::string_view text) {
    if (key == "seed") {
        auto seed = read_integer(text);
        // bad() does not return, so the value is present when it is read below.
        if (!seed || *seed < 0) bad(whole, "seed must be a whole number 0 or more");
        signal.seed = static_cast<uint64_t>(*seed);
        return;
    }
    auto value = read_double(text);
    if (!value) bad(whole, std::string(key) + "=" + std::string(text) + " is not a number");
    auto require = [&](bool ok, const char* rule) {
        if (!ok) bad(whole, std::string(key) + " " + rule);
    };
    if (key == "freq") {
        require(*value >= 0, "must be 0 or more (Hz)");
        signal.freq = *value;
    } else if (key == "to") {
        require(*value >= 0, "must be 0 or more (Hz)");
        signal.to = *value;
    } else if (key == "time") {
        require(*value > 0, "must be more than 0 (seconds)");
        signal.time = *value;
    } else if (key == "duty") {
        require(*value >= 0 && *value <= 1, "must lie between 0 and 1");
        signal.duty = *value;
    } else if (key == "noise") {
        require(*value >= 0, "must be 0 or more");
        signal.noise = *value;
    } else if (key == "phase") {
        signal.phase = *value;
    } else if (key == "amp") {
        signal.amp = *value;
    } else {
        signal.offset = *value;
    }
}

// splitmix64: a good 64-bit mix, so that noise can be computed for any frame on its own.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Uniform in -1..1, the same for the same seed and frame.
double uniform_noise(uint64_t seed, int64_t frame) {
    // The seed is multiplied before it meets the mixed frame number, and the sum of both is mixed
    // again, so neighbouring seeds or frames don't give neighbouring values.
    uint64_t bits = mix(seed * 0xd1342543de82ef95ULL ^ mix(static_cast<uint64_t>(frame)));
    // The top 53 bits fit a double exactly. Scaled by 2^-52 they span 0 up to just under 2, so the
    // result runs from -1 to 1 - 2^-52 and never reaches 1.
    return static_cast<double>(bits >> 11) * 0x1.0p-52 - 1.0;
}

} // namespace

test_signal parse_test_signal(std::string_view text) {
    size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    const shape_entry* found = nullptr;
    for (const auto& entry : shapes) {
        if (entry.name == name) found = &entry;
    }
    if (found == nullptr) {
        std::string known;
        for (const auto& entry : shapes) known += (known.empty() ? "" : ", ") + std::string(entry.name);
        bad(text, "unknown shape '" + std::string(name) + "' (one of: " + known + ")" +
                      did_you_mean(std::string(name), signal_shape_names()));
    }
    test_signal signal;
    signal.shape = found->shape;
    // A bare shape name keeps the defaults of test_signal.
    if (colon == std::string_view::npos) return signal;

    std::vector<std::string_view> seen;
    for (std::string_view pair : split(text.substr(colon + 1), ',')) {
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            bad(text, "expected KEY=VALUE, got '" + std::string(pair) + "'");
        }
        std::string_view key = pair.substr(0, equals);
        if (!takes_key(*found, key)) {
            std::vector<std::string> keys;
            for (std::string_view known : split(found->keys, ' ')) keys.emplace_back(known);
            bad(text, std::string(found->name) + " takes no key '" + std::string(key) +
                          "' (it takes: " + std::string(found->keys) + ")" + did_you_mean(std::string(key), keys));
        }
        // Repeats are refused so that "freq=1,freq=2" does not quietly keep one of the two.
        for (std::string_view earlier : seen) {
            if (earlier == key) bad(text, "key '" + std::string(key) + "' given twice");
        }
        seen.push_back(key);
        set_key(signal, text, key, pair.substr(equals + 1));
    }
    return signal;
}

// Writes out every key the shape takes, defaults included, in table order. The result can be
// parsed again, but fractions pass through number_text() and come back rounded to six significant
// digits.
std::string to_text(const test_signal& signal) {
    const shape_entry& entry = entry_for(signal.shape);
    std::string text(entry.name);
    char separator = ':';
    for (std::string_view key : split(entry.keys, ' ')) {
        text += separator;
        text += key;
        text += '=';
        // The seed skips key_value(), whose double could not hold every whole number above 2^53.
        text += key == "seed" ? std::to_string(signal.seed) : number_text(key_value(signal, key));
        separator = ',';
    }
    return text;
}

std::vector<std::string> signal_shape_names() {
    std::vector<std::string> names;
    for (const auto& entry : shapes) names.emplace_back(entry.name);
    return names;
}

std::string signal_keys_help() {
    std::string help;
    for (const auto& entry : shapes) {
        // A fresh test_signal per row makes each help line show the default values next to the
        // keys.
        test_signal defaults;
        defaults.shape = entry.shape;
        help += "    " + to_text(defaults) + "\n";
    }
    return help;
}

test_signal default_signal() {
    test_signal signal;
    signal.shape = signal_shape::sine;
    signal.freq = 4.0;
    signal.amp = 0.8;
    return signal;
}

// The sample rate is used as a divisor for frame numbers and must not be zero.
signal_generator::signal_generator(const test_signal& signal, double sample_rate)
    : signal_(signal), sample_rate_(sample_rate) {}

// Where in its cycle the frame falls, from 0 up to but not including 1. At 4 Hz and 1000 frames a
// second, frame 125 is at 0.5; a phase of 90 degrees adds 0.25.
double signal_generator::cycle_position(int64_t frame) const {
    double cycles = signal_.freq * static_cast<double>(frame) / sample_rate_ + signal_.phase / 360.0;
    double position = cycles - std::floor(cycles);
    // For a tiny negative `cycles`, subtracting the floor of -1 can round to exactly 1.0, which is
    // the start of the next cycle.
    return position >= 1.0 ? 0.0 : position;
}

double signal_generator::at(int64_t frame) const {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    double unit = 0.0; // the shape at amplitude 1
    switch (signal_.shape) {
    case signal_shape::sine:
        unit = std::sin(two_pi * cycle_position(frame));
        break;
    case signal_shape::square:
        // As the position stays below 1, a duty of 1 is high throughout and a duty of 0 low
        // throughout.
        unit = cycle_position(frame) < signal_.duty ? 1.0 : -1.0;
        // The noise is added at its own level and is not scaled by amp.
        if (signal_.noise != 0.0)
            return signal_.offset + signal_.amp * unit + signal_.noise * uniform_noise(signal_.seed, frame);
        break;
    case signal_shape::saw:
        unit = 2.0 * cycle_position(frame) - 1.0;
        break;
    case signal_shape::triangle: {
        // Starts at 0 and rises, like the sine.
        double p = cycle_position(frame);
        // The three pieces meet at p = 0.25 (value 1) and p = 0.75 (value -1), so the wave has no
        // jumps.
        unit = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
        break;
    }
    case signal_shape::noise:
        unit = uniform_noise(signal_.seed, frame);
        break;
    case signal_shape::chirp: {
        // Linear sweep from freq to `to` over `time` seconds, then again from the start.
        double t = static_cast<double>(frame) / sample_rate_;
        // `time` must be above 0, as set_key() demands, because fmod by zero gives NaN.
        double into = std::fmod(t, signal_.time);
        // Cycles are the integral of the rising frequency. From 100 to 200 Hz over 2 s, one second
        // in gives 100 + 100 / 4 = 125. Each sweep starts again at the set phase, so the wave can
        // jump there.
        double cycles = signal_.freq * into + (signal_.to - signal_.freq) * into * into / (2.0 * signal_.time) +
                        signal_.phase / 360.0;
        unit = std::sin(two_pi * (cycles - std::floor(cycles)));
        break;
    }
    case signal_shape::impulse: {
        // One sample at +amp each time a new cycle begins.
        double now = signal_.freq * static_cast<double>(frame) / sample_rate_ + signal_.phase / 360.0;
        double before = signal_.freq * static_cast<double>(frame - 1) / sample_rate_ + signal_.phase / 360.0;
        // Elsewhere a cycle begins when the whole part changes from the frame before. Frame 0
        // fires only if it lies exactly on a cycle start; otherwise a phase of 10 degrees could
        // fire there for a start that fell before it. At 1 Hz, 4 frames a second and 90 degrees,
        // the first pulse is at frame 3.
        bool starts = frame == 0 ? std::floor(now) == now : std::floor(now) != std::floor(before);
        // At 0 Hz and phase 0 the frame 0 test holds, but no cycle ever begins, so the frequency
        // check keeps it silent.
        unit = starts && signal_.freq > 0 ? 1.0 : 0.0;
        break;
    }
    case signal_shape::dc:
        return signal_.offset;
    }
    return signal_.offset + signal_.amp * unit;
}

void signal_generator::fill(double* out, int frames, int64_t first_frame) const {
    for (int i = 0; i < frames; ++i) out[i] = at(first_frame + i);
}

// Longest period kept: 16 bytes a frame, 1 MiB in all.
constexpr double longest_memo_period = 65536;

// Returns an empty memo, which tells fill() to compute directly, unless the shape is a sine whose
// period is a whole number of frames. At 48000 frames a second, 4 Hz gets 12000 slots and 7 Hz
// none. The negated comparisons also turn away NaN.
sine_memo signal_generator::make_memo() const {
    sine_memo memo;
    if (signal_.shape != signal_shape::sine || !(signal_.freq > 0)) return memo;
    const double period = sample_rate_ / signal_.freq;
    if (!(period >= 1 && period <= longest_memo_period) || period != std::floor(period)) return memo;
    // NaN equals nothing, so the first visit to a slot is bound to compute its sine.
    memo.position_.assign(static_cast<size_t>(period), std::numeric_limits<double>::quiet_NaN());
    memo.unit_.assign(static_cast<size_t>(period), 0.0);
    return memo;
}

// The positions of two frames a period apart are equal in most frames but not all (the larger
// frame number leaves fewer bits for the fraction), which is why every slot is checked.
void signal_generator::fill(double* out, int frames, int64_t first_frame, sine_memo& memo) const {
    if (memo.position_.empty()) {
        fill(out, frames, first_frame);
        return;
    }
    constexpr double two_pi = 2.0 * std::numbers::pi;
    const auto period = static_cast<int64_t>(memo.position_.size());
    int64_t slot = first_frame % period;
    // The remainder of a negative frame is negative: with a period of 12000, frame -1 moves from
    // slot -1 to 11999.
    if (slot < 0) slot += period;
    for (int i = 0; i < frames; ++i) {
        const double position = cycle_position(first_frame + i);
        const auto at_slot = static_cast<size_t>(slot);
        // A stored sine is reused only for exactly the same position, which keeps the output equal
        // to that of at(). The slots are written here, so threads must not share a memo at the
        // same time.
        if (!(memo.position_[at_slot] == position)) {
            memo.position_[at_slot] = position;
            memo.unit_[at_slot] = std::sin(two_pi * position);
        }
        // Offset and amplitude are applied after the lookup; the memo holds the bare sine.
        out[i] = signal_.offset + signal_.amp * memo.unit_[at_slot];
        if (++slot == period) slot = 0;
    }
}

} // namespace zelk::cli
