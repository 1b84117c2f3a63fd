// input_warnings.h -- inputs that play, but not as the user may expect: said on standard error,
// and the render goes on. Any thread.
#pragma once

#include "zelk/cli/text/test_signal.h"

#include <cstdint>
#include <span>
#include <string>

namespace zelk::cli {

// A test signal whose frequency lies above half the sample rate folds back to a lower one.
// "" when it does not.
std::string aliasing_note(const char* option, const test_signal& signal, double sample_rate);

// A render longer than the file plays silence after it. "" when the file is long enough.
std::string padding_note(const std::string& path, int64_t file_frames, double duration_s, double sample_rate);

// A file of several channels feeds one of them, or the first `channels_used` (one per inlet of a
// box with more); say which when the user did not choose. "" when every channel is used.
std::string channel_choice_note(const std::string& path, int channels, int channel_used, const char* option,
                                int channels_used = 1);

// Samples that are no finite number (NaN, infinity) reach the object as they are, and make
// the measurements NaN. "" when there are none.
std::string non_finite_note(const std::string& path, int channel, std::span<const double> samples);

} // namespace zelk::cli
