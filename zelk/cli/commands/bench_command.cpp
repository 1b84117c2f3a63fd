#include "zelk/cli/commands/bench_command.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/console_relay.h"
#include "zelk/cli/run/inlet_feed.h"
#include "zelk/cli/run/interrupt_watch.h"
#include "zelk/cli/run/plugin_search.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/run/run_steps.h"
#include "zelk/cli/text/json_writer.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zelk::cli {
namespace {

constexpr double sample_rate = 44100;
constexpr int vector_size = 64;
// The host's display rate: at most 120 paints a second per box (zelk/runtime/zelk.h).
constexpr double fastest_repaint_ms = 1000.0 / 120.0;

// Resident memory of the whole process, in bytes; 0 when the system does not say.
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long size_pages = 0, resident_pages = 0;
    if (!(statm >> size_pages >> resident_pages)) return 0;
    return static_cast<double>(resident_pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// CPU time of every thread of the process (audio, scheduler and main), in ms.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The boxes of one bench, freed (audio stopped first) however it ends.
class box_set {
public:
    box_set() = default;
    ~box_set() {
        if (zelk::dsp_running()) zelk::dsp_stop();
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) zelk::free_object(*it);
    }
    box_set(const box_set&) = delete;
    box_set& operator=(const box_set&) = delete;
    void add(void* object) { objects_.push_back(object); }
    const std::vector<void*>& objects() const { return objects_; }

private:
    std::vector<void*> objects_;
};

struct bench_figures {
    std::string box_text;
    std::string signal;
    bool realtime = false;
    int instances = 0;
    double audio_s = 0; // audio the host delivered
    double wall_s = 0;
    double cpu_ms = 0;                    // every thread of the process, while the audio ran
    double resident_before = 0;           // bytes, before the first box
    double resident_created = 0;          // after the boxes were created, before audio
    double resident_half = 0;             // half-way through the run
    double resident_after = 0;            // after the run, the boxes still there
    std::vector<int64_t> paints;          // per view
    std::optional<double> late_paints;    // real time: paints later than their interval plus one frame, and
                                          // paint turns that never came, over all views
    double paints_due = 0;                // real time: the paint turns the intervals ask for, over all views
    std::optional<double> dropped_blocks; // real time: blocks the wall clock asked for, not delivered
    int warnings = 0;                     // console warnings the boxes posted
    zelk::main_thread_lag lag;            // the main thread's, while the audio ran
};

double cpu_per_instance_per_audio_s(const bench_figures& f) {
    return f.audio_s > 0 ? f.cpu_ms / f.instances / f.audio_s : 0;
}

double mean_paints(const bench_figures& f) {
    double sum = 0;
    for (int64_t p : f.paints) sum += static_cast<double>(p);
    return f.paints.empty() ? 0 : sum / static_cast<double>(f.paints.size());
}

std::string number(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string report_text(const bench_figures& f) {
    const double mb = 1024.0 * 1024.0;
    const auto [least, most] = std::minmax_element(f.paints.begin(), f.paints.end());
    std::ostringstream out;
    out << "zelk bench: " << f.instances << " x '" << f.box_text << "', " << f.signal << " at "
        << number(sample_rate, 0) << " Hz, " << number(f.audio_s, 2) << " s of audio in "
        << (f.realtime ? "real time" : "virtual time") << "\n";
    out << "  CPU per instance:       " << number(cpu_per_instance_per_audio_s(f), 3)
        << " ms per audio second (every thread of the host)\n";
    out << "  real-time factor:       " << number(f.wall_s > 0 ? f.audio_s / f.wall_s : 0, 2) << " ("
        << number(f.audio_s, 2) << " s of audio in " << number(f.wall_s, 2) << " s; the audio thread's)\n";
    if (f.realtime) {
        out << "  main thread lag:        "
            << number(f.lag.runs > 0 ? f.lag.total_wait_ms / static_cast<double>(f.lag.runs) : 0, 2) << " ms mean, "
            << number(f.lag.longest_wait_ms, 1) << " ms at most (queued work waiting for its run)\n";
        out << "  main thread backlog:    " << f.lag.queued_now << " runs still queued at the end, "
            << f.lag.most_queued << " at most\n";
    }
    out << "  resident per instance:  " << number((f.resident_after - f.resident_before) / f.instances / mb, 3)
        << " MiB after the run (" << number((f.resident_created - f.resident_before) / f.instances / mb, 3)
        << " MiB when created)\n";
    out << "  growth while running:   " << number((f.resident_after - f.resident_created) / mb, 3) << " MiB in all, "
        << number((f.resident_after - f.resident_half) / mb, 3)
        << " MiB of it in the second half (a backlog that grows)\n";
    out << "  paints per view:        " << number(mean_paints(f), 1) << " (" << *least << " to " << *most << ")\n";
    if (f.realtime) {
        out << "  late paints:            " << (f.late_paints ? number(*f.late_paints, 0) : "unknown") << " of "
            << number(f.paints_due, 0) << " due (later than the interval plus one frame, or never made; all views)\n";
        out << "  dropped blocks:         " << (f.dropped_blocks ? number(*f.dropped_blocks, 0) : "unknown")
            << " (audio blocks of " << vector_size << " frames not delivered in time)\n";
    }
    out << "  warnings posted:        " << f.warnings << "\n";
    return out.str();
}

std::string report_json(const bench_figures& f) {
    const auto [least, most] = std::minmax_element(f.paints.begin(), f.paints.end());
    json_writer json;
    json.begin_object();
    json.key("box").value(f.box_text);
    json.key("signal").value(f.signal);
    json.key("clock").value(f.realtime ? "real_time" : "virtual_time");
    json.key("instances").value(f.instances);
    json.key("sample_rate").value(sample_rate);
    json.key("vector_size").value(vector_size);
    json.key("audio_s").value(f.audio_s);
    json.key("wall_s").value(f.wall_s);
    json.key("cpu_ms").value(f.cpu_ms);
    json.key("cpu_ms_per_instance_per_audio_s").value(cpu_per_instance_per_audio_s(f));
    json.key("realtime_factor").value(f.wall_s > 0 ? f.audio_s / f.wall_s : 0.0);
    json.key("main_thread_lag_ms").begin_object();
    json.key("mean").value(f.lag.runs > 0 ? f.lag.total_wait_ms / static_cast<double>(f.lag.runs) : 0.0);
    json.key("max").value(f.lag.longest_wait_ms);
    json.end_object();
    json.key("main_thread_backlog").begin_object();
    json.key("at_end").value(f.lag.queued_now);
    json.key("max").value(f.lag.most_queued);
    json.end_object();
    json.key("resident_bytes_before").value(f.resident_before);
    json.key("resident_bytes_created").value(f.resident_created);
    json.key("resident_bytes_half").value(f.resident_half);
    json.key("resident_bytes_after").value(f.resident_after);
    // By half-way every box has drawn and filled its capture; what grows after is backlog.
    json.key("backlog_growth_bytes").value(f.resident_after - f.resident_half);
    json.key("resident_bytes_per_instance").value((f.resident_after - f.resident_before) / f.instances);
    json.key("paints_per_view").begin_object();
    json.key("mean").value(mean_paints(f));
    json.key("min").value(*least);
    json.key("max").value(*most);
    json.end_object();
    json.key("late_paints").value(f.late_paints);
    json.key("paints_due").value(f.paints_due);
    json.key("dropped_blocks").value(f.dropped_blocks);
    json.key("warnings").value(f.warnings);
    json.end_object();
    return json.text();
}

// The box text checked against its class before any box is made.
void check_box_text(const bench_options& options) {
    const box_text_parts box = split_box_text(options.box_text);
    const zelk::class_info cls = zelk::describe_class(load_class(box.class_name));
    for (const auto& setting : box.settings) check_setting(cls, setting);
    if (std::string note = unused_arguments_note(box); !note.empty()) warn(note);
}

// K boxes of the box text, each fed `feed` on its first inlet, and a box of more than two signal
// inlets (one per channel, then the trigger inlet) on every channel's.
void create_boxes(const bench_options& options, const inlet_feed& feed, console_relay& console,
                  const interrupt_watch& interrupts, box_set& boxes) {
    for (int i = 0; i < options.instances; ++i) {
        const int errors_before = console.errors();
        void* object = zelk::create_object(options.box_text);
        console.flush();
        if (object == nullptr) throw usage_error("cannot create '" + options.box_text + "'");
        boxes.add(object);
        if (console.errors() > errors_before) {
            throw usage_error("the object posted an error while '" + options.box_text + "' was created");
        }
        // Every box is made from the same text: the first says what it stored.
        if (i == 0) {
            const box_text_parts box = split_box_text(options.box_text);
            warn_of_stored_values(zelk::describe_class(load_class(box.class_name)), box, object);
        }
        const int inlets = zelk::inlet_count(object);
        const int channels = inlets > 2 ? inlets - 1 : std::min(inlets, 1);
        for (int k = 0; k < channels; ++k) zelk::connect_signal(object, k, feed.signal_source());
        interrupts.check();
    }
}

// Warnings posted while the audio runs (the scope's dropped frames, for one); the relay takes
// each line out of the console as it passes it on, so every line is counted once.
class warning_count {
public:
    explicit warning_count(console_relay& console) : console_(console) {}
    void take() {
        for (const auto& line : zelk::console_lines()) count_ += line.level == zelk::console_level::warning;
        console_.flush();
    }
    int count() const { return count_; }

private:
    console_relay& console_;
    int count_ = 0;
};

// Runs the audio for the duration, reading the memory once half-way, and fills in the figures
// of the run: CPU, wall time, audio time, memory. Returns the frames processed.
int64_t run_audio(const bench_options& options, const box_set& boxes, const interrupt_watch& interrupts,
                  warning_count& warnings, bench_figures& figures) {
    zelk::dsp_start();
    warnings.take();
    // A paint is late when it comes more than its interval plus one display frame after the one
    // before it (the first, after the start).
    for (void* object : boxes.objects()) {
        const double interval = attribute_number(object, "interval", 0);
        if (void* view = zelk::box_view(object, 0); view != nullptr && interval > 0)
            zelk::count_late_paints(view, std::max(interval, fastest_repaint_ms) + fastest_repaint_ms);
    }
    const int64_t frames_before = zelk::frames_processed();
    zelk::take_main_thread_lag(); // what creation queued is not the run's
    const double cpu_before = process_cpu_ms();
    const double wall_before = wall_ms();
    const double start_ms = zelk::now_ms();
    const double end_ms = options.duration_s * 1000.0;
    // The most time between two looks at the signals and the console.
    constexpr double slice_ms = 100.0;
    const double half_ms = end_ms / 2;
    bool half_taken = false;
    for (double done = 0; done < end_ms; done = zelk::now_ms() - start_ms) {
        // A step ends at the half-way point, where the memory is read once; the tolerance keeps
        // a rounding residue from asking for ever smaller steps.
        if (!half_taken && half_ms - done <= 1e-6) {
            figures.resident_half = resident_bytes();
            half_taken = true;
        }
        double step = std::min(slice_ms, end_ms - done);
        if (!half_taken) step = std::min(step, half_ms - done);
        if (options.realtime) {
            zelk::run_for(step);
        } else {
            zelk::advance(step);
        }
        interrupts.check();
        warnings.take();
    }
    if (!options.realtime) {
        // The duration's last frames, when they are not a whole block, go as one short block,
        // as a file's end does in render: the audio measured is the audio asked for.
        const auto wanted = static_cast<int64_t>(std::llround(options.duration_s * sample_rate));
        const int64_t left = wanted - (zelk::frames_processed() - frames_before);
        if (left > 0 && left < vector_size) zelk::advance_short_block(static_cast<int>(left));
        warnings.take();
    }
    if (!half_taken) figures.resident_half = resident_bytes();
    figures.cpu_ms = process_cpu_ms() - cpu_before;
    figures.lag = zelk::take_main_thread_lag();
    figures.wall_s = (wall_ms() - wall_before) / 1000.0;
    const int64_t frames = zelk::frames_processed() - frames_before;
    zelk::dsp_stop();
    warnings.take();
    figures.audio_s = static_cast<double>(frames) / sample_rate;
    figures.resident_after = resident_bytes();
    figures.warnings = warnings.count();
    return frames;
}

// The paints of every view; in real time also the paints and the audio blocks that came late.
void count_paints(const bench_options& options, const box_set& boxes, int64_t frames, bench_figures& figures) {
    const double end_ms = options.duration_s * 1000.0;
    double late_paints = 0;
    bool every_box_has_an_interval = true;
    for (void* object : boxes.objects()) {
        void* view = zelk::box_view(object, 0);
        const int64_t paints = view != nullptr ? zelk::paint_count(view) : 0;
        figures.paints.push_back(paints);
        const double interval = attribute_number(object, "interval", 0);
        if (interval > 0) {
            // The host repaints a box no faster than a display would: a shorter interval asks
            // for no more paints than that.
            const double paint_ms = std::max(interval, fastest_repaint_ms);
            const double due = std::floor(end_ms / paint_ms);
            figures.paints_due += due;
            // The paints that came late, and the turns that never came at all.
            late_paints +=
                static_cast<double>(zelk::late_paint_count(view)) + std::max(0.0, due - static_cast<double>(paints));
        } else {
            every_box_has_an_interval = false;
        }
    }
    if (options.realtime) {
        if (every_box_has_an_interval) figures.late_paints = late_paints;
        // What the wall clock asked for, less one wake-up's blocks for where the run began and
        // ended.
        const double wanted = std::floor(figures.wall_s * sample_rate / vector_size) - zelk::audio_blocks_per_wake();
        figures.dropped_blocks = std::max(0.0, wanted - static_cast<double>(frames / vector_size));
    }
}

} // namespace

int run_bench(const bench_options& options) {
    interrupt_watch interrupts;
    configure_plugin_search(options.plugin_paths);
    check_box_text(options);
    const test_signal signal = options.signal ? *options.signal : default_signal();

    zelk::set_sample_rate(sample_rate);
    zelk::set_vector_size(vector_size);
    zelk::set_clock_mode(options.realtime ? zelk::clock_mode::real_time : zelk::clock_mode::virtual_time);

    bench_figures figures;
    figures.box_text = options.box_text;
    figures.signal = to_text(signal);
    figures.realtime = options.realtime;
    figures.instances = options.instances;

    console_relay console(!options.json, false);
    const inlet_feed feed = inlet_feed::from_signal(signal, sample_rate);
    figures.resident_before = resident_bytes();
    box_set boxes;
    create_boxes(options, feed, console, interrupts, boxes);
    figures.resident_created = resident_bytes();

    warning_count warnings(console);
    const int64_t frames = run_audio(options, boxes, interrupts, warnings, figures);
    count_paints(options, boxes, frames, figures);
    console.flush();

    const std::string report = options.json ? report_json(figures) : report_text(figures);
    if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw usage_error(std::string("cannot write the report to standard output: ") + std::strerror(errno));
    }
    return 0;
}

const std::vector<option_entry<bench_options>>& bench_option_table() {
    using o = bench_options;
    static const std::vector<option_entry<bench_options>> table{
        {{"--instances", "-k", "K", "how many boxes to create in the one host (default 1, at most 4096)"},
         [](o& b, const std::string& v) {
             const auto k = read_integer(v);
             if (!k || *k < 1 || *k > 4096) {
                 throw usage_error("bad value '" + v + "' for --instances: expected a count from 1 to 4096");
             }
             b.instances = static_cast<int>(*k);
         }},
        {{"--duration", "-d", "SECONDS", "how much audio to run (default 10); in real time, that long"},
         [](o& b, const std::string& v) {
             const auto s = read_double(v);
             if (!s || !(*s > 0) || *s > 86400) {
                 throw usage_error("bad value '" + v + "' for --duration: expected seconds above 0 up to 86400");
             }
             b.duration_s = *s;
         }},
        {{"--realtime", nullptr, nullptr,
          "run in the host's real-time mode (its own audio and scheduler threads, paced by the wall "
          "clock) instead of virtual time"},
         [](o& b, const std::string&) { b.realtime = true; }},
        {{"--signal", "-s", "SIGNAL", "the built-in test signal every box gets (default: sine:freq=4,amp=0.8)"},
         [](o& b, const std::string& v) { b.signal = parse_test_signal(v); }},
        {{"--json", nullptr, nullptr, "print the figures as one JSON object instead of text"},
         [](o& b, const std::string&) { b.json = true; }},
        {{"--path", "-p", "DIR", "also look for plug-ins in DIR (repeatable)"},
         [](o& b, const std::string& v) { b.plugin_paths.push_back(v); }},
    };
    return table;
}

std::optional<bench_options> parse_bench(const std::vector<std::string>& args, size_t first) {
    bench_options options;
    if (!read_box_command(args, first, "bench", bench_option_table(), options)) return std::nullopt;
    return options;
}

namespace {

command_doc bench_doc() {
    return {
        "bench",
        "[OPTIONS] ['BOX TEXT']",
        "run many boxes of one object in one host and report what they cost",
        "Creates K boxes from BOX TEXT (default 'norv.scope~') in one host, feeds each the same "
        "built-in signal (on every channel of a box of several) at 44100 Hz in blocks of 64, lets "
        "every box repaint at its own interval for the duration, and reports the CPU time per "
        "instance per audio second (every thread of "
        "the host), the real-time factor, the resident memory per instance and the paints per "
        "view; in real time also the late paints (later than their interval plus one frame, or "
        "never made) and the audio blocks not delivered in "
        "time.\n\n"
        "The figures are measured, never judged: the command succeeds whatever they are. They "
        "depend on the machine and on what else runs on it; compare runs made side by side.",
        docs_of(bench_option_table()),
        {{"examples",
          "  zelk bench --instances 64 --duration 10\n"
          "  zelk bench --instances 16 --realtime --json 'norv.scope~ @mode trigger'\n"}},
    };
}

} // namespace

command bench_command() { return command_row(bench_doc(), parse_bench, run_bench); }

} // namespace zelk::cli
