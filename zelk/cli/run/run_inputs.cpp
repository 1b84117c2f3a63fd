/*
 * Settles the rate, the length and the sample feeds of a render, step by step in prepare_inputs.
 * The files are opened first because their headers can supply the rate; the rate then turns a
 * duration into frames, or a count of frames into a duration, while the samples are read. The open
 * files and their samples live in one opened_inputs handed from step to step. Warnings are
 * gathered before the inlets are fed, since feeding moves samples out of it.
 */
#include "zelk/cli/run/run_inputs.h"

#include "zelk/cli/run/audio_file.h"
#include "zelk/cli/run/input_warnings.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <cmath>

namespace zelk::cli {
namespace {

constexpr double default_sample_rate = 44100;
constexpr double default_duration_s = 1;
// What the engine runs at; checked here once so that a refused rate is an error, not a
// render at another rate.
constexpr double lowest_sample_rate = 1;
// The message in check_sample_rate spells out both limits as text, so a change here needs one
// there.
constexpr double highest_sample_rate = 10e6;

std::string channel_description(const std::string& path, int channel) {
    return audio_source_name(path) + " channel " + std::to_string(channel);
}

std::string rate_warning(const std::string& path, double file_rate, double rate) {
    return "'" + audio_source_name(path) + "' is at " + number_text(file_rate) + " Hz and plays at " +
           number_text(rate) + " Hz (zelk does not resample)";
}

void check_sample_rate(double rate, const std::string& source) {
    // Written as a negated range so that a NaN rate, for which both comparisons are false, is
    // refused too.
    if (!(rate >= lowest_sample_rate && rate <= highest_sample_rate)) {
        throw usage_error("a sample rate of " + number_text(rate) + " Hz (" + source +
                          ") is outside what zelk runs at, 1 to 10000000 Hz");
    }
}

// An input file, open, with the channels it feeds read so far.
struct opened_input {
    std::string path;
    audio_file_reader reader;
    // Counted from 1. The first entry feeds the first inlet for the main file and the trigger
    // inlet for the trigger file.
    std::vector<int> channels;
    // samples[i] holds channels[i]; empty until read_inputs fills it.
    std::vector<std::vector<double>> samples;
    explicit opened_input(const std::string& p) : path(p), reader(p) {}
};

// The input files, each opened once: standard input cannot be opened again.
struct opened_inputs {
    std::optional<opened_input> main;
    std::optional<opened_input> trigger;
    // The file that sets the rate and the length: the main input's, else the trigger's.
    opened_input* timing() { return main ? &*main : trigger ? &*trigger : nullptr; }
};

void open_inputs(const render_options& options, int signal_inlets, opened_inputs& files) {
    if (options.input_file && options.trigger_file && *options.input_file == "-" && *options.trigger_file == "-") {
        throw usage_error("--input and --trigger-input cannot both read standard input");
    }
    if (options.input_file) {
        files.main.emplace(*options.input_file);
        // feed_inlets relies on this order: the first inlet's channel, then the trigger's if it
        // comes from this file, then channels 2 and up. With --trigger-channel 4, a four-channel
        // file and five signal inlets, the list is 1, 4, 2, 3, 4, provided most_inlet_channels
        // allows four.
        files.main->channels = {options.channel.value_or(1)};
        if (options.trigger_channel && !options.trigger_file) files.main->channels.push_back(*options.trigger_channel);
        if (!options.channel) {
            // One inlet is kept back for the trigger, so a box with two signal inlets gives a
            // limit of 1 and the loop adds nothing.
            const int file_channels =
                std::min({files.main->reader.info().channels, most_inlet_channels, signal_inlets - 1});
            for (int k = 2; k <= file_channels; ++k) files.main->channels.push_back(k);
        }
    }
    if (options.trigger_file) {
        files.trigger.emplace(*options.trigger_file);
        files.trigger->channels = {options.trigger_channel.value_or(1)};
    }
}

// A rate given as an option wins over the file's, and only the rate chosen is checked: the file's
// own rate is not tested once --sample-rate is there.
double choose_sample_rate(const render_options& options, opened_input* timing_file) {
    double rate = default_sample_rate;
    if (options.sample_rate) {
        rate = *options.sample_rate;
        check_sample_rate(rate, "--sample-rate");
    } else if (timing_file) {
        rate = timing_file->reader.info().sample_rate;
        check_sample_rate(rate, "the rate of '" + audio_source_name(timing_file->path) + "'");
    }
    return rate;
}

struct run_length {
    double duration_s = 0;
    int64_t frames = 0;
};

// The files are read as far as the render goes: with --duration, that far; else to the end of
// the file that sets the length (its header's count is not trusted).
run_length read_inputs(const render_options& options, opened_inputs& files, double rate) {
    std::optional<int64_t> frames_wanted;
    // Rounded up, so that a partial last frame is still rendered: 0.00001 s at 44100 Hz is 0.441
    // frames and becomes 1.
    if (options.duration_s) frames_wanted = static_cast<int64_t>(std::ceil(*options.duration_s * rate));
    auto read = [&](opened_input& input) { input.samples = input.reader.read_channels(input.channels, frames_wanted); };
    opened_input* timing_file = files.timing();
    double duration = default_duration_s;
    if (timing_file) {
        // Read before the other file, because without --duration its length becomes the limit for
        // reading the trigger file.
        read(*timing_file);
        if (!options.duration_s) {
            const auto frames = static_cast<int64_t>(timing_file->samples[0].size());
            if (frames == 0)
                throw usage_error("'" + audio_source_name(timing_file->path) + "' holds no audio; give --duration");
            frames_wanted = frames;
            // Divided by the render's rate, not the file's, since samples play one per frame:
            // 48000 frames at 24000 Hz last 2 s.
            duration = static_cast<double>(frames) / rate;
        }
    }
    if (options.duration_s) duration = *options.duration_s;
    // The test keeps a trigger file that set the length, and was read above, from being read a
    // second time.
    if (files.trigger && timing_file != &*files.trigger) read(*files.trigger);
    // With neither a file nor --duration, the default second is turned into frames here: 8000 of
    // them at 8000 Hz.
    return {duration, frames_wanted ? *frames_wanted : static_cast<int64_t>(std::ceil(duration * rate))};
}

// What plays, but maybe not as the user expects: padding, the channel chosen, values that are no
// numbers, signals that alias.
void note_surprises(const render_options& options, const opened_inputs& files, double duration, double rate,
                    std::vector<std::string>& warnings) {
    auto note = [&](const std::string& text) {
        if (!text.empty()) warnings.push_back(text);
    };
    auto note_file = [&](const opened_input& input, bool channel_chosen, const char* channel_option, int used) {
        const std::string name = audio_source_name(input.path);
        note(padding_note(name, static_cast<int64_t>(input.samples[0].size()), duration, rate));
        if (!channel_chosen)
            note(channel_choice_note(name, input.reader.info().channels, input.channels[0], channel_option, used));
        for (size_t i = 0; i < input.channels.size(); ++i)
            note(non_finite_note(name, input.channels[i], input.samples[i]));
    };
    if (files.main) {
        // The channels that feed inlets, the trigger channel of the same file apart.
        const bool trigger_here = options.trigger_channel && !options.trigger_file;
        const int used = static_cast<int>(files.main->channels.size()) - (trigger_here ? 1 : 0);
        note_file(*files.main, options.channel.has_value(), "--channel", used);
    }
    if (files.trigger) note_file(*files.trigger, options.trigger_channel.has_value(), "--trigger-channel", 1);
    // Only a signal given as an option is looked at for aliasing; the default signal gets no note.
    if (!files.main && options.signal) note(aliasing_note("--signal", *options.signal, rate));
    if (!files.trigger && options.trigger_signal) note(aliasing_note("--trigger", *options.trigger_signal, rate));
}

// The feeds of the inlets, from the files read or the signals given; a file at another rate
// plays at the render's, with a warning.
void feed_inlets(const render_options& options, opened_inputs& files, run_inputs& inputs) {
    const double rate = inputs.sample_rate;
    if (opened_input* main = files.main ? &*files.main : nullptr) {
        inputs.value =
            inlet_feed::from_samples(std::move(main->samples[0]), channel_description(main->path, main->channels[0]));
        // Index of the first channel for the further inlets: 2 when the trigger's channel sits at
        // index 1, else 1.
        const size_t extra_from = options.trigger_channel && !options.trigger_file ? 2 : 1;
        for (size_t i = extra_from; i < main->channels.size(); ++i) {
            inputs.file_channels.push_back(
                inlet_feed::from_samples(main->samples[i], channel_description(main->path, main->channels[i])));
        }
        if (extra_from == 2) {
            inputs.trigger = inlet_feed::from_samples(std::move(main->samples[1]),
                                                      channel_description(main->path, main->channels[1]));
        }
        double file_rate = main->reader.info().sample_rate;
        if (file_rate != rate) inputs.warnings.push_back(rate_warning(main->path, file_rate, rate));
    } else {
        inputs.value = inlet_feed::from_signal(options.signal.value_or(default_signal()), rate);
    }
    // With no trigger file, no trigger signal and no trigger channel of the main file,
    // inputs.trigger keeps its nullopt and the inlet stays unconnected.
    if (opened_input* trigger = files.trigger ? &*files.trigger : nullptr) {
        inputs.trigger = inlet_feed::from_samples(std::move(trigger->samples[0]),
                                                  channel_description(trigger->path, trigger->channels[0]));
        double file_rate = trigger->reader.info().sample_rate;
        if (file_rate != rate) inputs.warnings.push_back(rate_warning(trigger->path, file_rate, rate));
    } else if (options.trigger_signal) {
        inputs.trigger = inlet_feed::from_signal(*options.trigger_signal, rate);
    }
}

} // namespace

run_inputs prepare_inputs(const render_options& options, int signal_inlets) {
    opened_inputs files;
    open_inputs(options, signal_inlets, files);
    const double rate = choose_sample_rate(options, files.timing());
    const run_length length = read_inputs(options, files, rate);
    // The default signal only fills the first feed until feed_inlets sets it, which both of its
    // branches do.
    run_inputs inputs{
        rate, length.duration_s, length.frames, inlet_feed::from_signal(default_signal(), rate), std::nullopt, {}, {}};
    note_surprises(options, files, length.duration_s, rate, inputs.warnings);
    feed_inlets(options, files, inputs);
    return inputs;
}

} // namespace zelk::cli
