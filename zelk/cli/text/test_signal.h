// test_signal.h -- the built-in test signals of `zelk render --signal` and `--trigger`.
//
// A signal is written NAME[:KEY=VALUE[,KEY=VALUE...]], for example
//     sine:freq=440,amp=0.8,offset=0
//     square:freq=20,duty=0.25
//     square:freq=20,noise=0.1,seed=3
//     noise:amp=0.5,seed=7
//     chirp:freq=100,to=1000,time=2
// Each shape accepts only the keys that mean something for it (signal_keys_help lists them);
// an unknown shape, an unknown key, a repeated key or a bad value is a usage_error.
//
// Generators are pure functions of the frame number, so a render is deterministic, any stretch
// of a signal can be produced again later (the measurements replay it), and producing samples
// never allocates (the audio thread calls fill).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::cli {

enum class signal_shape { sine, square, saw, triangle, noise, chirp, impulse, dc };

struct test_signal {
    signal_shape shape = signal_shape::sine;
    double freq = 440.0; // Hz; the start frequency of a chirp
    double amp = 1.0;    // peak amplitude
    double offset = 0.0; // added to every sample (DC); the whole signal of "dc"
    double phase = 0.0;  // degrees, 0..360, where the first cycle starts
    double duty = 0.5;   // square: fraction of each cycle spent at +amp
    double to = 880.0;   // chirp: end frequency in Hz
    double time = 1.0;   // chirp: seconds per sweep; the sweep repeats
    double noise = 0.0;  // square: uniform noise of this amplitude added, as a noisy line adds it
    uint64_t seed = 1;   // noise, and a square's noise: the same seed gives the same noise
};

// Throws usage_error naming the offending part of `text`.
test_signal parse_test_signal(std::string_view text);

// The signal written back in canonical form, every key that applies to the shape included.
std::string to_text(const test_signal& signal);

// The shapes' names ("sine", "square", ...), in the order of the help.
std::vector<std::string> signal_shape_names();

// One line per shape with the keys it takes and their defaults, for --help.
std::string signal_keys_help();

// The default signal of a render without input: a slow sine that reads well in the default
// one-second history.
test_signal default_signal();

// Produces a signal's samples at a sample rate. Copyable, no allocation, any thread.
// The sine's values over one period, for a sine whose period is a whole number of frames: each
// slot keeps the cycle position it was computed for, so a value is reused only for exactly the
// same position and the samples are those of `at`, bit for bit, at a fraction of the cost.
// Empty for every other signal. Owned by one caller of fill at a time.
class sine_memo {
    friend class signal_generator;
    std::vector<double> position_; // per frame of the period; NaN until computed
    std::vector<double> unit_;     // the sine at amplitude 1 at that position
};

class signal_generator {
public:
    signal_generator(const test_signal& signal, double sample_rate);

    // Sample number `frame` (frame 0 is the first sample of the render).
    double at(int64_t frame) const;
    // `frames` samples starting at `first_frame`.
    void fill(double* out, int frames, int64_t first_frame) const;
    // The same samples, reusing and filling `memo` (which make_memo allocates; fill never does).
    void fill(double* out, int frames, int64_t first_frame, sine_memo& memo) const;
    sine_memo make_memo() const;

private:
    double cycle_position(int64_t frame) const; // 0 <= result < 1
    test_signal signal_;
    double sample_rate_;
};

} // namespace zelk::cli
