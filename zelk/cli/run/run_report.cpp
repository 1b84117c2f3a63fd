/*
 * Turns the summary of a finished run into aligned text or one JSON object, and puts the result on
 * standard output. report_text and report_json read the same render_summary and change nothing in
 * it, so either can be called in any order before print_report. Both take the measurements from
 * measured and describe the capture from shown, so a summary with measured set must have shown set
 * too. Output paths and console lines go into the JSON alone.
 */
#include "zelk/cli/run/run_report.h"

#include "zelk/cli/text/json_writer.h"
#include "zelk/cli/text/usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace zelk::cli {
namespace {

// A missing value becomes "-", so a table cell is never blank. The format must take exactly one
// double; text past 63 characters is cut off.
std::string fixed(std::optional<double> value, const char* format = "%.6f") {
    if (!value) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// Any level other than warning or error is reported as "post".
const char* level_name(zelk::console_level level) {
    switch (level) {
    case zelk::console_level::warning:
        return "warning";
    case zelk::console_level::error:
        return "error";
    default:
        return "post";
    }
}

// Every number other than 1 and 2 reads as "auto".
const char* bench_mode_name(int mode) { return mode == 2 ? "single" : mode == 1 ? "normal" : "auto"; }

// The same mode number means different things by kind: 1 is "trigger" for a scope capture but
// "normal" for the others, so the kind has to be tested first.
std::string mode_name(const replay_result& shown) {
    if (shown.kind != capture_kind::scope) return bench_mode_name(shown.mode);
    return shown.mode == 1 ? "trigger" : "history";
}

// Describes which samples the measurements cover; summary.shown must be set. With two channels of
// 512 samples in auto mode it gives "512 samples per channel, 2 channels (the last capture shown,
// auto mode)".
std::string shown_text(const render_summary& summary) {
    const replay_result& shown = *summary.shown;
    std::string count = std::to_string(shown.shown.size()) + " samples";
    if (shown.kind != capture_kind::scope) {
        if (shown.captures == 0)
            return std::string("none (") + bench_mode_name(shown.mode) + " mode, no capture shown yet)";
        if (shown.channels.size() > 1) count += " per channel, " + std::to_string(shown.channels.size()) + " channels";
        return count + " (the last capture shown, " + bench_mode_name(shown.mode) + " mode)";
    }
    // Only trigger mode can answer "none" here: history mode shows the latest samples without
    // needing a completed capture, so its capture count is not looked at.
    if (shown.mode == 1) {
        return shown.captures == 0 ? std::string("none (trigger mode, no capture completed yet)")
                                   : count + " (the last completed trigger capture)";
    }
    return count + " (the last samples fed, history mode)";
}

// The sections of the JSON report, in its order; each writes its keys into the open object.
void json_run(json_writer& json, const render_summary& summary) {
    json.key("box").value(summary.box_text);
    json.key("input").value(summary.input);
    json.key("trigger_input").text_or_null(summary.trigger_input);
    json.key("sample_rate").value(summary.sample_rate);
    json.key("vector_size").value(summary.vector_size);
    json.key("duration_s").value(summary.duration_s);
    json.key("frames_fed").value(summary.frames_fed);
}

void json_outputs(json_writer& json, const render_summary& summary) {
    json.key("outputs").begin_object();
    json.key("png").value(summary.png);
    json.key("frames_dir").value(summary.frames_dir);
    json.key("frames").value(summary.frame_count);
    json.key("animation").value(summary.animation);
    json.end_object();
}

void json_outlets(json_writer& json, const render_summary& summary) {
    // The count is written even when the list of bangs is not asked for, and it may come from
    // bangs_counted when the bangs themselves were not kept.
    json.key("bang_count").value(summary.bang_count());
    if (summary.report_bangs) {
        json.key("bangs").begin_array();
        for (const auto& bang : summary.bangs) {
            json.begin_object().key("time_s").value(bang.time_s).key("sample").value(bang.sample).end_object();
        }
        json.end_array();
    }
    if (summary.report_outlets) {
        json.key("outlets").begin_array();
        for (const auto& event : summary.outlets) {
            json.begin_object().key("outlet").value(event.outlet).key("time_s").value(event.time_s);
            json.key("sample").value(event.sample).key("message").value(event.message).end_object();
        }
        json.end_array();
    }
}

// Writes into whichever object the caller has open. The first channel's figures and the
// per-channel entries both go through here, which keeps their key names the same.
void json_statistics(json_writer& json, const measurements& m) {
    json.key("minimum").value(m.minimum);
    json.key("maximum").value(m.maximum);
    json.key("peak_to_peak").value(m.peak_to_peak);
    json.key("rms").value(m.rms);
    json.key("dc").value(m.mean);
    json.key("frequency_hz").value(m.frequency_hz);
}

// Needs both measured and shown; report_json tests only measured before calling.
void json_measure(json_writer& json, const render_summary& summary) {
    const measurements& m = *summary.measured;
    const replay_result& shown = *summary.shown;
    json.key("measure").begin_object();
    json.key("mode").value(mode_name(shown));
    json.key("shown_samples").value(m.count);
    json.key("captures").value(shown.captures);
    // The first channel's, as for a box of one channel; then every channel's.
    json_statistics(json, m);
    json.key("trigger_rate_hz").value(summary.trigger_rate());
    // A single channel gets no "channels" array, as its figures are already above. Channel numbers
    // start at 1, so index 0 is written as channel 1.
    if (summary.channel_measures.size() > 1) {
        json.key("channels").begin_array();
        for (size_t c = 0; c < summary.channel_measures.size(); ++c) {
            json.begin_object().key("channel").value(static_cast<int64_t>(c + 1));
            json_statistics(json, summary.channel_measures[c]);
            json.end_object();
        }
        json.end_array();
    }
    json.end_object();
}

void json_live(json_writer& json, const live_figures& l) {
    json.key("live").begin_object();
    json.key("audio").value(l.audio);
    json.key("client").text_or_null(l.client);
    json.key("run_s").value(l.run_s);
    json.key("blocks").value(l.blocks);
    json.key("xruns").value(l.xruns);
    json.key("dropped_blocks").value(l.dropped_blocks);
    json.key("audio_restarts").value(l.audio_restarts);
    json.key("paints").value(l.paints);
    json.key("late_paints").value(l.late_paints);
    json.key("cpu_ms_per_audio_s").value(l.cpu_ms_per_audio_s);
    json.end_object();
}

void json_console(json_writer& json, const render_summary& summary) {
    json.key("console").begin_array();
    for (const auto& line : summary.console) {
        json.begin_object()
            .key("level")
            .value(level_name(line.level))
            .key("class")
            .value(line.class_name)
            .key("text")
            .value(line.text)
            .end_object();
    }
    json.end_array();
}

} // namespace

// Divides by the length of the audio fed, not by the duration asked for: 10 bangs in 88200 frames
// at 44100 Hz is 2 s, so 5 per second. No frames, or a rate that is zero, negative or NaN, gives 0
// and avoids the division.
double render_summary::trigger_rate() const {
    if (frames_fed <= 0 || !(sample_rate > 0)) return 0;
    return static_cast<double>(bang_count()) / (static_cast<double>(frames_fed) / sample_rate);
}

std::string report_text(const render_summary& summary) {
    std::string out;
    // One buffer serves every formatted line below, so each result must be appended to out before
    // the next is formatted.
    char line[160];
    if (summary.report_bangs) {
        for (const auto& bang : summary.bangs) {
            std::snprintf(line, sizeof line, "bang %.6f s sample %lld\n", bang.time_s,
                          static_cast<long long>(bang.sample));
            out += line;
        }
    }
    if (summary.report_outlets) {
        for (const auto& event : summary.outlets) out += outlet_event_line(event) + "\n";
    }
    if (summary.measured) {
        const measurements& m = *summary.measured;
        // Labels are padded to 13 characters plus a space, so values start in the same column on
        // every row.
        auto row = [&](const char* name, const std::string& value) {
            std::snprintf(line, sizeof line, "%-13s %s\n", name, value.c_str());
            out += line;
        };
        row("shown", shown_text(summary));
        // One column per channel when there are several, channel 1 first.
        const std::vector<measurements> one{m};
        // Both choices are const lvalues of one type, so this binds a reference and copies
        // nothing; that is why the one-element vector has a name and lives as long as the
        // reference. With no more than one entry in channel_measures, the first channel's figures
        // are used.
        const std::vector<measurements>& all = summary.channel_measures.size() > 1 ? summary.channel_measures : one;
        // Builds a row's value by calling cell once per channel. A lone channel's text is returned
        // without padding.
        const auto columns = [&](const std::function<std::string(const measurements&)>& cell) {
            if (all.size() == 1) return cell(all.front());
            std::string text;
            for (const measurements& c : all) {
                std::string value = cell(c);
                // Comparing addresses finds the last column, which gets no trailing spaces. Others
                // are padded to 14 characters, or by two spaces if longer: "0.500000" grows to 14,
                // a 13-character value to 15.
                if (&c != &all.back()) value.resize(std::max<size_t>(value.size() + 2, 14), ' ');
                text += value;
            }
            return text;
        };
        if (all.size() > 1) {
            std::string names;
            for (size_t c = 0; c < all.size(); ++c) {
                std::string name = "channel " + std::to_string(c + 1);
                // The same width of 14 as the cells below, so each heading stands over its column.
                if (c + 1 < all.size()) name.resize(14, ' ');
                names += name;
            }
            row("", names);
        }
        row("minimum", columns([](const measurements& c) { return fixed(c.minimum); }));
        row("maximum", columns([](const measurements& c) { return fixed(c.maximum); }));
        row("peak-to-peak", columns([](const measurements& c) { return fixed(c.peak_to_peak); }));
        row("rms", columns([](const measurements& c) { return fixed(c.rms); }));
        row("dc", columns([](const measurements& c) { return fixed(c.mean); }));
        // The missing case is tested here as well as in fixed, so that an unknown frequency prints
        // "-" and not "- Hz".
        row("frequency", columns([](const measurements& c) {
                return c.frequency_hz ? fixed(c.frequency_hz, "%.2f") + " Hz" : std::string("-");
            }));
        std::snprintf(line, sizeof line, "%.2f /s (%lld %s in %.3f s)", summary.trigger_rate(),
                      static_cast<long long>(summary.bang_count()), summary.bang_count() == 1 ? "bang" : "bangs",
                      static_cast<double>(summary.frames_fed) / summary.sample_rate);
        // row takes a std::string, so the buffer is copied before row formats into that same
        // buffer; passing the raw pointer through would make source and destination overlap.
        row("trigger rate", line);
    }
    // The text gives a selection of the live figures; the block count, audio restarts, audio
    // source and client name appear in the JSON.
    if (summary.live) {
        const live_figures& l = *summary.live;
        std::snprintf(
            line, sizeof line,
            "live %.3f s: %lld xruns, %lld dropped blocks, %lld late paints of %lld, %.2f ms CPU per audio second\n",
            l.run_s, static_cast<long long>(l.xruns), static_cast<long long>(l.dropped_blocks),
            static_cast<long long>(l.late_paints), static_cast<long long>(l.paints), l.cpu_ms_per_audio_s);
        out += line;
    }
    return out;
}

// Opens and closes the outer object; the order of calls is the order of the keys. Without
// measurements or live figures, those keys are left out altogether.
std::string report_json(const render_summary& summary) {
    json_writer json;
    json.begin_object();
    json_run(json, summary);
    json_outputs(json, summary);
    json_outlets(json, summary);
    if (summary.measured) json_measure(json, summary);
    if (summary.live) json_live(json, *summary.live);
    json_console(json, summary);
    json.end_object();
    return json.text();
}

// fputs may only fill the buffer, so a full disk can go unnoticed until the flush; both results
// are checked, and errno is read straight after the failure.
void print_report(const std::string& report) {
    if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw usage_error(std::string("cannot write the report to standard output: ") + std::strerror(errno));
    }
}

} // namespace zelk::cli
