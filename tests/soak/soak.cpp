// Scopes in real time for a long time while another thread keeps changing their attributes.
// Prints the resident memory at the start, every minute and at the end, and checks two things:
// every pulse fed to the counted scopes comes back as a bang (no frame lost, as in the stress
// test), and nothing is posted as an error.
//
//   soak [--minutes N] [--scopes N]     (defaults: 10 minutes, 16 scopes)
#include "zelk/runtime/zelk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int capture_length = 98;
// Two frames longer than the capture, so pulses fall on frames 0, 100, 200 and so on. The trigger
// signal and the expected pulse count in main both use this value and must keep agreeing on it.
constexpr std::int64_t pulse_period = capture_length + 2;

// What malloc has handed out and not had back, mapped blocks included: unlike resident memory, it
// does not grow as the pages of memory allocated long ago are first touched.
double allocated_mib() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double resident_mib() {
    // The first two fields of statm are total and resident size, both in pages, hence the
    // multiplication by the page size: 2560 pages of 4096 bytes give 10 MiB. If the file cannot be
    // read, both stay 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One attribute and the texts it may be set to; a text is parsed into atoms each time it is
// picked.
struct change {
    const char* name;
    std::vector<const char*> values;
};

// Counted scopes get only changes that leave what they capture alone; the others get anything.
const std::vector<change> harmless = {
    {"linecolor", {"1 0 0 1", "0 1 0 1", "0.3 0.3 0.3 0.6"}},
    {"activebgcolor", {"0 0 0 1", "0.1 0.1 0.2 1"}},
    {"grid", {"off", "horizontal", "vertical", "horizontal and vertical"}},
    {"range", {"-1 1", "1 -1", "-0.5 0.5"}},
    {"smooth", {"off", "farthest", "average"}},
    {"line_width", {"1", "2", "0.5"}},
    {"decay_time", {"0", "60", "400"}},
    {"interval", {"16", "40", "100"}},
    {"horizonal_divisions", {"1", "4", "10"}},
};
const std::vector<change> any = {
    {"mode", {"history", "trigger"}},
    {"active", {"0", "1"}},
    {"samples", {"1", "441", "44100", "88200"}},
    {"trigger_threshold", {"0", "0.5", "-0.9"}},
    {"trigger_direction", {"up", "down"}},
};

// Empties the record of outlet 0 after counting, so the next call sees only what came since and
// the caller must keep the running total. Messages other than bangs are dropped uncounted.
long take_bangs(void* scope) {
    long n = 0;
    for (const zelk::outlet_message& m : zelk::outlet_messages(scope, 0)) n += m.selector == "bang";
    zelk::clear_outlet_messages(scope, 0);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 10;
    int scope_count = 16;
    // Arguments are read in pairs: an unknown name is skipped together with its value, and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--scopes") == 0)
            scope_count = std::atoi(argv[i + 1]);
    }
    // Written as a negation so that NaN is refused too. With fewer than two scopes, the halving
    // below would leave none to count.
    if (!(minutes > 0) || scope_count < 2) {
        std::fprintf(stderr, "usage: soak [--minutes N] [--scopes N (at least 2)]\n");
        return 2;
    }
    // Scopes with an index below this are the counted ones; an odd number gives the extra scope to
    // the others, so 5 makes 2 counted and 3 not.
    const int counted = scope_count / 2;

    zelk::add_search_path(NORV_PLUGIN_DIR);
    zelk::set_sample_rate(44100);
    zelk::set_vector_size(64);
    std::vector<void*> scopes;
    for (int i = 0; i < scope_count; ++i) {
        const std::string text = i < counted ? "norv.scope~ @mode trigger @samples " + std::to_string(capture_length)
                                             : "norv.scope~ @samples 44100 @decay_time 200";
        void* scope = zelk::create_object(text);
        if (scope == nullptr) {
            std::fprintf(stderr, "soak: cannot create '%s'\n", text.c_str());
            return 1;
        }
        // A ramp that repeats every 441 frames, from -1 at frame 0 to about 0.995 at frame 440.
        zelk::connect_signal(scope, 0, [](double* out, int frames, std::int64_t first) {
            for (int k = 0; k < frames; ++k) out[k] = ((first + k) % 441) / 220.5 - 1.0;
        });
        // The position comes from the running frame number, not from the block, so the spacing
        // holds across blocks: with 64 frames each, the pulse at frame 100 is sample 36 of the
        // second block.
        zelk::connect_signal(scope, 1, [](double* out, int frames, std::int64_t first) {
            for (int k = 0; k < frames; ++k) out[k] = (first + k) % pulse_period == 0 ? 1.0 : -1.0;
        });
        scopes.push_back(scope);
    }
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    zelk::dsp_start();

    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread changer([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            const int index = static_cast<int>(random() % scopes.size());
            // The index is tested first, so a counted scope can never draw from `any`; the others
            // use either table about half the time.
            const std::vector<change>& table = index < counted || random() % 2 == 0 ? harmless : any;
            const change& c = table[random() % table.size()];
            zelk::attr_set(scopes[index], c.name, zelk::parse_atoms(c.values[random() % c.values.size()]));
            changes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::vector<long> bangs(counted, 0);
    auto run_for_seconds = [&](double seconds) {
        // Works in half-second slices, so a length that is no multiple of 0.5 is rounded up: 0.2
        // runs for 0.5 s.
        for (double done = 0; done < seconds; done += 0.5) {
            zelk::run_for(500);
            // The host keeps every message an outlet sent; taking them keeps its record short.
            for (int i = 0; i < scope_count; ++i) {
                const long taken = take_bangs(scopes[i]);
                if (i < counted) bangs[i] += taken;
            }
        }
    };
    // Bangs taken during this warm-up stay in the totals, because the frame count they are
    // compared with covers it as well.
    run_for_seconds(5); // caches, layers and captures reach their working size first
    const double rss_start = resident_mib();
    const double allocated_start = allocated_mib();
    double rss_peak = rss_start;
    std::printf("soak: %d scopes, %.1f minutes; at the start %.1f MiB resident, %.1f MiB allocated\n", scope_count,
                minutes, rss_start, allocated_start);
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    // Whole minutes only; the remainder runs after the loop. For 1.5 minutes that is one pass and
    // then 30 s, for 0.5 no pass at all.
    for (int minute = 1; minute <= static_cast<int>(minutes); ++minute) {
        run_for_seconds(60);
        const double rss = resident_mib();
        rss_peak = rss > rss_peak ? rss : rss_peak;
        std::printf("soak: minute %d: %.1f MiB resident, %.1f MiB allocated, %lld frames, %ld attribute changes\n",
                    minute, rss, allocated_mib(), static_cast<long long>(zelk::frames_processed()), changes.load());
        std::fflush(stdout);
    }
    const double rest = minutes * 60 - static_cast<int>(minutes) * 60;
    if (rest > 0) run_for_seconds(rest);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The changer uses locals of main by reference, so it is joined before anything is torn down.
    // The frame count is read only after the audio has stopped, when it is final.
    stop.store(true);
    changer.join();
    zelk::dsp_stop();
    const std::int64_t frames = zelk::frames_processed();
    // Rounds up because frame 0 already carries a pulse: 1 to 100 frames hold one, 101 hold two.
    const long pulses = static_cast<long>((frames + pulse_period - 1) / pulse_period);
    long drained = -1;
    // Gives up after ten passes in a row without a new bang, five seconds of run time. Starting
    // `drained` at -1 keeps the first pass from counting as quiet.
    for (int quiet = 0; quiet < 10;) { // what is still queued, until nothing more arrives
        run_for_seconds(0.5);
        long now = 0;
        for (long b : bangs) now += b;
        quiet = now == drained ? quiet + 1 : 0;
        drained = now;
        if (now == pulses * counted) break;
    }
    const double rss_end = resident_mib();
    rss_peak = rss_end > rss_peak ? rss_end : rss_peak;

    int failures = 0;
    for (int i = 0; i < counted; ++i) {
        // Checked per scope and in both directions: a surplus bang fails the run just as a missing
        // one does.
        if (bangs[i] != pulses) {
            std::printf("soak: scope %d: %ld bangs for %ld pulses\n", i, bangs[i], pulses);
            ++failures;
        }
    }
    for (const zelk::console_line& line : zelk::console_lines()) {
        if (line.level == zelk::console_level::error) {
            std::printf("soak: error posted: %s\n", line.text.c_str());
            ++failures;
        }
    }
    // The 5 is the warm-up, which `seconds` leaves out but `frames` includes. A ratio near 1 means
    // the audio kept pace with the clock.
    std::printf("soak: %.0f s, %lld frames (%.3f of real time), %ld attribute changes, %ld pulses per counted scope\n",
                seconds, static_cast<long long>(frames), static_cast<double>(frames) / 44100.0 / (seconds + 5),
                changes.load(), pulses);
    // The memory figures are only printed; no growth in them makes the run fail.
    std::printf("soak: resident memory %.1f MiB at the start, %.1f MiB at the end, %.1f MiB at most\n", rss_start,
                rss_end, rss_peak);
    std::printf("soak: allocated memory %.1f MiB at the start, %.1f MiB at the end\n", allocated_start,
                allocated_mib());
    std::printf("soak: %s\n", failures == 0 ? "every pulse came back, no error" : "FAILED");
    for (void* scope : scopes) zelk::free_object(scope);
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);
    return failures == 0 ? 0 : 1;
}
