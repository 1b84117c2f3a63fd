#include "zelk/cli/run/run_report.h"

#include "zelk/cli/text/json_writer.h"
#include "zelk/cli/text/usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelk::cli {
namespace {

std::string fixed(std::optional<double> value, const char* format = "%.6f") {
    if (!value) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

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

std::string shown_text(const render_summary& summary) {
    const replay_result& shown = *summary.shown;
    std::string count = std::to_string(shown.shown.size()) + " samples";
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

void json_measure(json_writer& json, const render_summary& summary) {
    const measurements& m = *summary.measured;
    const replay_result& shown = *summary.shown;
    json.key("measure").begin_object();
    json.key("mode").value(shown.mode == 1 ? "trigger" : "history");
    json.key("shown_samples").value(m.count);
    json.key("captures").value(shown.captures);
    json.key("minimum").value(m.minimum);
    json.key("maximum").value(m.maximum);
    json.key("peak_to_peak").value(m.peak_to_peak);
    json.key("rms").value(m.rms);
    json.key("dc").value(m.mean);
    json.key("frequency_hz").value(m.frequency_hz);
    json.key("trigger_rate_hz").value(summary.trigger_rate());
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

double render_summary::trigger_rate() const {
    if (frames_fed <= 0 || !(sample_rate > 0)) return 0;
    return static_cast<double>(bang_count()) / (static_cast<double>(frames_fed) / sample_rate);
}

std::string report_text(const render_summary& summary) {
    std::string out;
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
        auto row = [&](const char* name, const std::string& value) {
            std::snprintf(line, sizeof line, "%-13s %s\n", name, value.c_str());
            out += line;
        };
        row("shown", shown_text(summary));
        row("minimum", fixed(m.minimum));
        row("maximum", fixed(m.maximum));
        row("peak-to-peak", fixed(m.peak_to_peak));
        row("rms", fixed(m.rms));
        row("dc", fixed(m.mean));
        row("frequency", m.frequency_hz ? fixed(m.frequency_hz, "%.2f") + " Hz" : "-");
        std::snprintf(line, sizeof line, "%.2f /s (%lld %s in %.3f s)", summary.trigger_rate(),
                      static_cast<long long>(summary.bang_count()), summary.bang_count() == 1 ? "bang" : "bangs",
                      static_cast<double>(summary.frames_fed) / summary.sample_rate);
        row("trigger rate", line);
    }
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

void print_report(const std::string& report) {
    if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw usage_error(std::string("cannot write the report to standard output: ") + std::strerror(errno));
    }
}

} // namespace zelk::cli
