/*
 * Turns the render options into the feeds for the two inlets, along with the rate and duration
 * they run at. Files are probed first, because a rate or duration the user left out is taken from
 * their headers, and only then is audio read, limited to the frames the render needs. The first
 * inlet plays the input file or a signal; the second plays another channel of that file, a
 * separate file, a signal or nothing. A file at another rate adds a warning to the result and does
 * not stop the render.
 */
#include "zelk/cli/render_inputs.h"

#include "zelk/cli/audio_file.h"
#include "zelk/cli/usage_error.h"

#include <cmath>
#include <sstream>

namespace zelk::cli {
namespace {

constexpr double default_sample_rate = 44100;
constexpr double default_duration_s = 1;

std::string channel_description(const std::string& path, int channel) {
    return path + " channel " + std::to_string(channel);
}

std::string rate_warning(const std::string& path, double file_rate, double rate) {
    std::ostringstream text;
    text << "'" << path << "' is at " << file_rate << " Hz and plays at " << rate
         << " Hz (zelk does not resample)";
    return text.str();
}

} // namespace

render_inputs prepare_inputs(const render_options& options) {
    std::optional<audio_file_info> main_file, trigger_file;
    if (options.input_file) main_file = probe_audio_file(*options.input_file);
    if (options.trigger_file) trigger_file = probe_audio_file(*options.trigger_file);

    // An explicit rate wins, then the input file's, then the trigger file's. With a 48000 Hz input
    // and a 44100 Hz trigger file the render runs at 48000, and only the trigger file draws a
    // warning.
    double rate = options.sample_rate ? *options.sample_rate
                  : main_file         ? main_file->sample_rate
                  : trigger_file      ? trigger_file->sample_rate
                                      : default_sample_rate;
    double duration = default_duration_s;
    if (options.duration_s) {
        duration = *options.duration_s;
    } else if (main_file || trigger_file) {
        const std::string& path = main_file ? *options.input_file : *options.trigger_file;
        int64_t frames = main_file ? main_file->frames : trigger_file->frames;
        if (frames <= 0) throw usage_error("'" + path + "' holds no audio; give --duration");
        // Divided by the render's rate, not the file's, since samples play one for one: 96000
        // frames from a 48000 Hz file last about 2.18 s at 44100.
        duration = static_cast<double>(frames) / rate;
    }

    // A little more than the render needs, so that rounding never cuts the last block short.
    int64_t frames_needed = static_cast<int64_t>(std::ceil(duration * rate)) + options.vector_size;

    // The default signal only fills the slot, as both branches below assign the value feed; the
    // trigger stays empty unless an option supplies one.
    render_inputs inputs{rate, duration, inlet_feed::from_signal(default_signal(), rate), std::nullopt, {}};
    if (options.input_file) {
        std::vector<int> channels{options.channel.value_or(1)};
        bool trigger_from_same_file = options.trigger_channel && !options.trigger_file;
        // Samples come back in the order asked, so the trigger is always samples[1], even when
        // both feeds name the same channel.
        if (trigger_from_same_file) channels.push_back(*options.trigger_channel);
        auto samples = read_audio_channels(*options.input_file, channels, frames_needed);
        inputs.value = inlet_feed::from_samples(std::move(samples[0]),
                                                channel_description(*options.input_file, channels[0]));
        if (trigger_from_same_file) {
            inputs.trigger = inlet_feed::from_samples(std::move(samples[1]),
                                                      channel_description(*options.input_file, channels[1]));
        }
        if (main_file->sample_rate != rate) {
            inputs.warnings.push_back(rate_warning(*options.input_file, main_file->sample_rate, rate));
        }
    } else {
        inputs.value = inlet_feed::from_signal(options.signal.value_or(default_signal()), rate);
    }
    if (options.trigger_file) {
        int channel = options.trigger_channel.value_or(1);
        auto samples = read_audio_channels(*options.trigger_file, {channel}, frames_needed);
        inputs.trigger = inlet_feed::from_samples(std::move(samples[0]),
                                                  channel_description(*options.trigger_file, channel));
        if (trigger_file->sample_rate != rate) {
            inputs.warnings.push_back(rate_warning(*options.trigger_file, trigger_file->sample_rate, rate));
        }
    } else if (options.trigger_signal) {
        // Used only without a trigger file; it replaces a trigger already taken from the input
        // file's channel.
        inputs.trigger = inlet_feed::from_signal(*options.trigger_signal, rate);
    }
    return inputs;
}

} // namespace zelk::cli
