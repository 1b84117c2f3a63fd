// zelk live's own session, headless on the host's audio thread, with a scope in trigger mode
// fed a square wave at 1000 Hz: a thousand bangs a second, and nobody but the session itself
// takes what the outlets send. The host keeps every outlet message until it is taken, so the
// check is the host's record itself: it must stay as short as a few ticks' worth however long
// the run goes on, with --bangs and --outlets off (nothing kept) and on (kept for the report).
// Prints the record's peak and the resident memory at the start and the end.
//
//   live_soak [--seconds N]     (default 4)
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/test_signal.h"
#include "zelk/live/live_options.h"
#include "zelk/live/live_session.h"
#include "zelk/runtime/zelk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A tick of the headless loop is 10 ms, ten bangs at this rate; a loaded machine may hold the
// main thread for a while, but never for a whole second of bangs.
constexpr size_t most_held = 1000;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct run_result {
    size_t peak_held = 0;
    int status = 0;
};

run_result soak(double seconds, bool report_everything) {
    zelk::live::live_options options;
    options.no_server = true;
    options.headless = true;
    options.render.box_text = "norv.scope~ @mode trigger @samples 20";
    options.render.signal = zelk::cli::parse_test_signal("square:freq=1000");
    options.render.duration_s = seconds;
    options.render.plugin_paths = {NORV_PLUGIN_DIR};
    options.render.quiet = true;
    options.render.json = true; // the report, with every bang and message when asked, on one line
    options.render.bangs = report_everything;
    options.render.outlets = report_everything;

    run_result result;
    zelk::live::live_session session(options);
    while (!session.duration_over()) {
        zelk::run_for(10);
        // Just before the session's tick: the most the record holds.
        const size_t held = zelk::held_outlet_messages();
        result.peak_held = held > result.peak_held ? held : result.peak_held;
        session.tick();
    }
    std::fflush(stdout);
    result.status = session.finish();
    std::printf("\n");
    return result;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: live_soak [--seconds N]\n");
        return 2;
    }
    int failures = 0;
    for (bool report_everything : {false, true}) {
        const char* what = report_everything ? "with --bangs --outlets" : "without --bangs or --outlets";
        const double rss_start = resident_mib();
        const run_result r = soak(seconds, report_everything);
        std::printf(
            "live_soak: %s, %.1f s: the host held at most %zu outlet messages; resident %.1f MiB before, "
            "%.1f MiB after\n",
            what, seconds, r.peak_held, rss_start, resident_mib());
        if (r.status != 0) {
            std::printf("live_soak: the session ended with status %d\n", r.status);
            ++failures;
        }
        if (r.peak_held == 0) {
            std::printf("live_soak: no bang ever reached the host: the soak soaked nothing\n");
            ++failures;
        } else if (r.peak_held > most_held) {
            std::printf("live_soak: the host's record of outlet messages grew past %zu\n", most_held);
            ++failures;
        }
    }
    std::printf("live_soak: %s\n", failures == 0 ? "the record stayed short" : "FAILED");
    return failures == 0 ? 0 : 1;
}
