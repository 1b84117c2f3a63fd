/*
 * Tests the path from signal text to samples: parse_test_signal turns text into a test_signal, and
 * a signal_generator built from that and a sample rate computes values by frame number. Bad text
 * must raise a usage_error that explains itself. at() is checked against known values and then
 * serves as the reference for fill(), with and without a memo.
 */
#include "zelk/cli/text/test_signal.h"
#include "zelk/cli/text/usage_error.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace zelk::cli {
namespace {

TEST(SignalTextParsing, ReadsShapeAndKeys) {
    test_signal signal = parse_test_signal("sine:freq=440,amp=0.8,offset=-0.25,phase=90");
    EXPECT_EQ(signal.shape, signal_shape::sine);
    EXPECT_DOUBLE_EQ(signal.freq, 440);
    EXPECT_DOUBLE_EQ(signal.amp, 0.8);
    EXPECT_DOUBLE_EQ(signal.offset, -0.25);
    EXPECT_DOUBLE_EQ(signal.phase, 90);

    test_signal bare = parse_test_signal("noise");
    EXPECT_EQ(bare.shape, signal_shape::noise);
    // A seed that is not given is 1.
    EXPECT_EQ(bare.seed, 1u);
}

TEST(SignalTextParsing, CanonicalTextReadsBackAsTheSameSignal) {
    for (const char* text :
         {"sine:freq=3,amp=0.5", "square:duty=0.25,freq=20", "square:noise=0.2,seed=5", "saw:phase=45", "triangle",
          "noise:seed=99,amp=0.1", "chirp:freq=10,to=2000,time=0.5", "impulse:freq=7", "dc:offset=0.5"}) {
        test_signal first = parse_test_signal(text);
        test_signal again = parse_test_signal(to_text(first));
        // The two generated texts are compared with each other, not with the input, which need not
        // be in canonical form.
        EXPECT_EQ(to_text(again), to_text(first)) << text;
        EXPECT_EQ(again.shape, first.shape) << text;
    }
}

TEST(SignalTextParsing, RefusesWhatItCannotMean) {
    struct bad_case {
        const char* text;
        const char* says;
    };
    const bad_case cases[] = {
        {"", "unknown shape ''"},
        {"wobble:freq=3", "unknown shape 'wobble'"},
        {"sine:freq", "expected KEY=VALUE"},
        {"sine:=3", "expected KEY=VALUE"},
        {"sine:freq=abc", "freq=abc is not a number"},
        {"sine:freq=nan", "is not a number"},
        {"sine:duty=0.5", "sine takes no key 'duty'"},
        {"dc:amp=1", "dc takes no key 'amp'"},
        {"sine:freq=1,freq=2", "key 'freq' given twice"},
        {"square:duty=1.5", "duty must lie between 0 and 1"},
        {"sine:freq=-3", "freq must be 0 or more"},
        {"chirp:time=0", "time must be more than 0"},
        {"noise:seed=-1", "seed must be a whole number"},
        {"noise:seed=1.5", "seed must be a whole number"},
        {"square:noise=-0.1", "noise must be 0 or more"},
        {"sine:noise=0.1", "sine takes no key 'noise'"},
    };
    for (const auto& c : cases) {
        try {
            parse_test_signal(c.text);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const usage_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << "'" << c.text << "' gave: " << error.what();
            // For the empty text this looks for two quotes in a row, which the expected "unknown
            // shape ''" also contains.
            EXPECT_NE(std::string(error.what()).find(std::string("'") + c.text + "'"), std::string::npos)
                << "the message should quote the signal: " << error.what();
        }
    }
}

// Samples of each shape at known points of its cycle (100 Hz at 8000 Hz: 80 frames a cycle).
TEST(SignalGenerator, ShapesHitTheirKnownPoints) {
    struct point {
        const char* signal;
        int64_t frame;
        double expected;
    };
    // Frame 20 is a quarter cycle, where the sine peaks: 0.25 + 0.5 = 0.75; frame 60 is three
    // quarters, giving 0.25 - 0.5 = -0.25. A square with duty 0.25 is high for 80 * 0.25 = 20
    // frames, 0 to 19, so frame 20 is the first low one.
    const point points[] = {
        {"sine:freq=100,amp=0.5,offset=0.25", 0, 0.25},
        {"sine:freq=100,amp=0.5,offset=0.25", 20, 0.75},
        {"sine:freq=100,amp=0.5,offset=0.25", 60, -0.25},
        {"sine:freq=100,phase=90", 0, 1.0},
        {"square:freq=100", 0, 1.0},
        {"square:freq=100", 39, 1.0},
        {"square:freq=100", 40, -1.0},
        {"square:freq=100,duty=0.25", 20, -1.0},
        {"square:freq=100,duty=0.25", 19, 1.0},
        {"saw:freq=100", 0, -1.0},
        {"saw:freq=100", 40, 0.0},
        {"triangle:freq=100", 0, 0.0},
        {"triangle:freq=100", 20, 1.0},
        {"triangle:freq=100", 60, -1.0},
        {"impulse:freq=100,amp=0.5", 0, 0.5},
        {"impulse:freq=100,amp=0.5", 1, 0.0},
        {"impulse:freq=100,amp=0.5", 80, 0.5},
        {"dc:offset=-0.4", 12345, -0.4},
    };
    for (const auto& p : points) {
        signal_generator generator(parse_test_signal(p.signal), 8000);
        EXPECT_NEAR(generator.at(p.frame), p.expected, 1e-9) << p.signal << " at frame " << p.frame;
    }
}

// The render feeds a box through a memo of the sine's period: the samples must be at's, bit for
// bit, for any run of blocks, wherever they start, whether or not the period is a whole number
// of frames (and for a shape that has no memo).
TEST(SignalGenerator, FillWithAMemoGivesExactlyTheSamplesOfAt) {
    struct memo_case {
        const char* signal;
        double rate;
    };
    const memo_case cases[] = {
        {"sine:freq=4,amp=0.8", 48000},               // the render's default: a period of 12000 frames
        {"sine:freq=441,phase=30,offset=0.1", 44100}, // 100 frames
        {"sine:freq=440", 44100},                     // not a whole number of frames: no memo
        {"square:freq=4", 48000},                     // not a sine: no memo
    };
    for (const memo_case& c : cases) {
        SCOPED_TRACE(c.signal);
        signal_generator generator(parse_test_signal(c.signal), c.rate);
        // One memo lasts through all the runs of a case, so whatever early blocks leave in it is
        // there when later blocks use it.
        sine_memo memo = generator.make_memo();
        // Blocks of 64 for a few periods, then a jump back, one before the start, and odd sizes.
        std::vector<std::pair<int64_t, int>> runs;
        // 40000 frames cover more than three periods of 12000. Since 12000 / 64 is 187.5, a block
        // straddles the first period's end instead of stopping neatly on it.
        for (int64_t first = 0; first < 40000; first += 64) runs.emplace_back(first, 64);
        // Frames -37 to 62 cross zero, so a negative frame must find its right place in the period
        // too.
        runs.emplace_back(-37, 100);
        runs.emplace_back(12345, 1);
        // 777 frames span seven whole periods of the 100-frame sine and part of an eighth, so a
        // single block has to wrap several times.
        runs.emplace_back(500000, 777);
        for (auto [first, frames] : runs) {
            std::vector<double> got(static_cast<size_t>(frames));
            generator.fill(got.data(), frames, first, memo);
            for (int i = 0; i < frames; ++i) {
                const double want = generator.at(first + i);
                // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
                ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(i)], &want, sizeof want), 0)
                    << "frame " << first + i << ": " << got[static_cast<size_t>(i)] << " for " << want;
            }
        }
    }
}

TEST(SignalGenerator, ImpulsesComeOncePerCycle) {
    signal_generator generator(parse_test_signal("impulse:freq=30"), 44100);
    int pulses = 0;
    // A cycle is 44100 / 30 = 1470 frames, so pulses fall on frames 0, 1470 and so on up to 42630.
    // The next, at 44100, is just outside the loop.
    for (int64_t frame = 0; frame < 44100; ++frame) pulses += generator.at(frame) > 0.5 ? 1 : 0;
    EXPECT_EQ(pulses, 30);
}

TEST(SignalGenerator, NoiseIsSeededBoundedAndCentred) {
    signal_generator one(parse_test_signal("noise:amp=0.5,seed=7"), 44100);
    signal_generator same(parse_test_signal("noise:amp=0.5,seed=7"), 44100);
    signal_generator other(parse_test_signal("noise:amp=0.5,seed=8"), 44100);
    double sum = 0;
    int differ = 0;
    for (int64_t frame = 0; frame < 20000; ++frame) {
        double v = one.at(frame);
        ASSERT_EQ(v, same.at(frame));
        ASSERT_GE(v, -0.5);
        // The range is half open: -0.5 may occur, 0.5 may not.
        ASSERT_LT(v, 0.5);
        differ += v != other.at(frame) ? 1 : 0;
        sum += v;
    }
    // Leaves room for a few chance matches between the two seeds, fewer than 10 in 20000.
    EXPECT_GT(differ, 19990);
    // Values spread evenly over a width of 1 deviate by about 0.29, so the mean of 20000 strays by
    // about 0.002; 0.01 is some five times that. The fixed seed makes the outcome repeatable.
    EXPECT_NEAR(sum / 20000, 0.0, 0.01);
}

// The noise key acts as the amplitude of a separate noise signal with the same seed, added frame
// by frame. The 400 frames are five cycles of the square, and the small tolerance allows for
// rounding in the sum.
TEST(SignalGenerator, ANoisySquareIsTheSquarePlusItsSeededNoise) {
    signal_generator noisy(parse_test_signal("square:freq=100,amp=0.5,noise=0.1,seed=3"), 8000);
    signal_generator clean(parse_test_signal("square:freq=100,amp=0.5"), 8000);
    signal_generator noise(parse_test_signal("noise:amp=0.1,seed=3"), 8000);
    for (int64_t frame = 0; frame < 400; ++frame)
        ASSERT_NEAR(noisy.at(frame), clean.at(frame) + noise.at(frame), 1e-12) << frame;
}

TEST(SignalGenerator, ChirpSweepsFromItsStartToItsEndFrequency) {
    // 100 Hz to 300 Hz over one second: 200 cycles, so 400 sign changes.
    signal_generator generator(parse_test_signal("chirp:freq=100,to=300,time=1,phase=90"), 48000);
    int changes = 0;
    for (int64_t frame = 1; frame < 48000; ++frame) {
        // Zero counts as positive, so a sample exactly on zero during a crossing gives one change,
        // not two.
        changes += (generator.at(frame) >= 0) != (generator.at(frame - 1) >= 0) ? 1 : 0;
    }
    // The slack of 2 covers crossings near the two ends of the sweep.
    EXPECT_NEAR(changes, 400, 2);
}

// The saw's period is 44100 / 33, about 1336 frames, so a block starting at frame 1000 begins in
// mid-cycle. fill() has to count from `first`, not from the start of the block.
TEST(SignalGenerator, FillMatchesAtFromAnyStart) {
    signal_generator generator(parse_test_signal("saw:freq=33,amp=0.3"), 44100);
    double block[64];
    generator.fill(block, 64, 1000);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], generator.at(1000 + i));
}

} // namespace
} // namespace zelk::cli
