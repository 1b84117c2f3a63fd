#include "zelk/cli/run/run_inputs.h"

#include "zelk/cli/run/audio_file.h"
#include "zelk/cli/run/input_warnings.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <cmath>

namespace zelk::cli {
namespace {

constexpr double default_sample_rate = 44100;
constexpr double default_duration_s = 1;
// What the engine runs at; checked here once so that a refused rate is an error, not a
// render at another rate.
constexpr double lowest_sample_rate = 1;
constexpr double highest_sample_rate = 10e6;

std::string channel_description(const std::string& path, int channel) {
    return audio_source_name(path) + " channel " + std::to_string(channel);
}

std::string rate_warning(const std::string& path, double file_rate, double rate) {
    return "'" + audio_source_name(path) + "' is at " + number_text(file_rate) + " Hz and plays at " +
           number_text(rate) + " Hz (zelk does not resample)";
}

void check_sample_rate(double rate, const std::string& source) {
    if (!(rate >= lowest_sample_rate && rate <= highest_sample_rate)) {
        throw usage_error("a sample rate of " + number_text(rate) + " Hz (" + source +
                          ") is outside what zelk runs at, 1 to 10000000 Hz");
    }
}

// An input file, open, with the channels it feeds read so far.
struct opened_input {
    std::string path;
    audio_file_reader reader;
    std::vector<int> channels;
    std::vector<std::vector<double>> samples;
    explicit opened_input(const std::string& p) : path(p), reader(p) {}
};

} // namespace

run_inputs prepare_inputs(const render_options& options) {
    if (options.input_file && options.trigger_file && *options.input_file == "-" && *options.trigger_file == "-") {
        throw usage_error("--input and --trigger-input cannot both read standard input");
    }
    // Each file is opened once: standard input cannot be opened again.
    std::optional<opened_input> main_file, trigger_file;
    if (options.input_file) {
        main_file.emplace(*options.input_file);
        main_file->channels = {options.channel.value_or(1)};
        if (options.trigger_channel && !options.trigger_file) main_file->channels.push_back(*options.trigger_channel);
    }
    if (options.trigger_file) {
        trigger_file.emplace(*options.trigger_file);
        trigger_file->channels = {options.trigger_channel.value_or(1)};
    }
    opened_input* timing_file = main_file ? &*main_file : trigger_file ? &*trigger_file : nullptr;

    double rate = default_sample_rate;
    if (options.sample_rate) {
        rate = *options.sample_rate;
        check_sample_rate(rate, "--sample-rate");
    } else if (timing_file) {
        rate = timing_file->reader.info().sample_rate;
        check_sample_rate(rate, "the rate of '" + audio_source_name(timing_file->path) + "'");
    }

    // The files are read as far as the render goes: with --duration, that far; else to the
    // end of the file that sets the length (its header's count is not trusted).
    std::optional<int64_t> frames_wanted;
    if (options.duration_s) frames_wanted = static_cast<int64_t>(std::ceil(*options.duration_s * rate));
    auto read = [&](opened_input& input) { input.samples = input.reader.read_channels(input.channels, frames_wanted); };
    double duration = default_duration_s;
    if (timing_file) {
        read(*timing_file);
        if (!options.duration_s) {
            const auto frames = static_cast<int64_t>(timing_file->samples[0].size());
            if (frames == 0)
                throw usage_error("'" + audio_source_name(timing_file->path) + "' holds no audio; give --duration");
            frames_wanted = frames;
            duration = static_cast<double>(frames) / rate;
        }
    }
    if (options.duration_s) duration = *options.duration_s;
    if (trigger_file && timing_file != &*trigger_file) read(*trigger_file);

    const int64_t frames = frames_wanted ? *frames_wanted : static_cast<int64_t>(std::ceil(duration * rate));
    run_inputs inputs{rate, duration, frames, inlet_feed::from_signal(default_signal(), rate), std::nullopt, {}};
    auto note = [&](const std::string& text) {
        if (!text.empty()) inputs.warnings.push_back(text);
    };
    auto note_file = [&](const opened_input& input, bool channel_chosen, const char* channel_option) {
        const std::string name = audio_source_name(input.path);
        note(padding_note(name, static_cast<int64_t>(input.samples[0].size()), duration, rate));
        if (!channel_chosen)
            note(channel_choice_note(name, input.reader.info().channels, input.channels[0], channel_option));
        for (size_t i = 0; i < input.channels.size(); ++i)
            note(non_finite_note(name, input.channels[i], input.samples[i]));
    };
    if (main_file) note_file(*main_file, options.channel.has_value(), "--channel");
    if (trigger_file) note_file(*trigger_file, options.trigger_channel.has_value(), "--trigger-channel");
    if (!main_file && options.signal) note(aliasing_note("--signal", *options.signal, rate));
    if (!trigger_file && options.trigger_signal) note(aliasing_note("--trigger", *options.trigger_signal, rate));
    if (main_file) {
        inputs.value = inlet_feed::from_samples(std::move(main_file->samples[0]),
                                                channel_description(main_file->path, main_file->channels[0]));
        if (main_file->channels.size() > 1) {
            inputs.trigger = inlet_feed::from_samples(std::move(main_file->samples[1]),
                                                      channel_description(main_file->path, main_file->channels[1]));
        }
        double file_rate = main_file->reader.info().sample_rate;
        if (file_rate != rate) inputs.warnings.push_back(rate_warning(main_file->path, file_rate, rate));
    } else {
        inputs.value = inlet_feed::from_signal(options.signal.value_or(default_signal()), rate);
    }
    if (trigger_file) {
        inputs.trigger = inlet_feed::from_samples(std::move(trigger_file->samples[0]),
                                                  channel_description(trigger_file->path, trigger_file->channels[0]));
        double file_rate = trigger_file->reader.info().sample_rate;
        if (file_rate != rate) inputs.warnings.push_back(rate_warning(trigger_file->path, file_rate, rate));
    } else if (options.trigger_signal) {
        inputs.trigger = inlet_feed::from_signal(*options.trigger_signal, rate);
    }
    return inputs;
}

} // namespace zelk::cli
