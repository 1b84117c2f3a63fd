/*
 * Builds the warning texts about inputs, without printing them or keeping any state. Each function
 * first tests whether its case applies and returns an empty string if not, so a caller can tell
 * from the text alone whether there is something to say.
 */
#include "zelk/cli/run/input_warnings.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zelk::cli {
namespace {

bool has_frequency(signal_shape shape) { return shape != signal_shape::noise && shape != signal_shape::dc; }

} // namespace

std::string aliasing_note(const char* option, const test_signal& signal, double sample_rate) {
    if (!has_frequency(signal.shape)) return {};
    // A chirp may fall as well as rise, so the larger end counts: freq 30000 and to 100 at 44100
    // Hz compares 30000 with 22050. Exactly half the rate gets no note.
    double highest = signal.shape == signal_shape::chirp ? std::max(signal.freq, signal.to) : signal.freq;
    double limit = sample_rate / 2;
    if (highest <= limit) return {};
    std::ostringstream text;
    text << option << " " << to_text(signal) << " goes up to " << highest << " Hz, above half the sample rate ("
         << limit << " Hz): it folds back to a lower frequency";
    return text.str();
}

// The rate must not be zero, as it divides. For example, 44100 frames at 44100 Hz in a 1.5 s
// render are 22050 frames short, which is reported as 0.5 s of silence.
std::string padding_note(const std::string& path, int64_t file_frames, double duration_s, double sample_rate) {
    double file_s = static_cast<double>(file_frames) / sample_rate;
    // Less than one frame short is the rounding of the duration, not silence.
    if (duration_s * sample_rate - static_cast<double>(file_frames) < 1.0) return {};
    std::ostringstream text;
    text << "'" << path << "' holds " << file_s << " s; padding " << duration_s - file_s
         << " s of silence to the end of the render";
    return text.str();
}

std::string channel_choice_note(const std::string& path, int channels, int channel_used, const char* option,
                                int channels_used) {
    if (channels <= channels_used) return {};
    // Here channel_used plays no part: 4 channels with channels_used 3 reads "using channels 1 to
    // 3".
    if (channels_used > 1) {
        return "'" + path + "' has " + std::to_string(channels) + " channels: using channels 1 to " +
               std::to_string(channels_used) + ", one per inlet (choose one with " + option + ")";
    }
    return "'" + path + "' has " + std::to_string(channels) + " channels: using channel " +
           std::to_string(channel_used) + " of " + std::to_string(channels) + " (choose with " + option + ")";
}

std::string non_finite_note(const std::string& path, int channel, std::span<const double> samples) {
    // The samples are only counted, not changed; an empty span counts 0 and gives no note.
    const auto count = std::count_if(samples.begin(), samples.end(), [](double v) { return !std::isfinite(v); });
    if (count == 0) return "";
    return "'" + path + "' channel " + std::to_string(channel) + " holds " + std::to_string(count) +
           (count == 1 ? " sample that is" : " samples that are") +
           " no finite number (NaN or infinite); they play as they are";
}

} // namespace zelk::cli
