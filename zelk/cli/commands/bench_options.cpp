/*
 * Holds the options of the bench command as one table, in which each entry pairs an option's names
 * and help text with a function that stores its value in bench_options, after a range check for
 * the two numeric ones.
 */
#include "zelk/cli/commands/bench_command.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

namespace zelk::cli {

const std::vector<option_entry<bench_options>>& bench_option_table() {
    using o = bench_options;
    // Built once, on the first call, and shared by reference after that; the functions capture
    // nothing and write only to the bench_options they are handed.
    static const std::vector<option_entry<bench_options>> table{
        {{"--instances", "-k", "K", "how many boxes to create in the one host (default 1, at most 4096)"},
         [](o& b, const std::string& v) {
             const auto k = read_integer(v);
             // The empty result of unreadable text is tested before the value is read, and the
             // upper bound also makes the narrowing to int below lossless.
             if (!k || *k < 1 || *k > 4096) {
                 throw usage_error("bad value '" + v + "' for --instances: expected a count from 1 to 4096");
             }
             b.instances = static_cast<int>(*k);
         }},
        {{"--duration", "-d", "SECONDS", "how much audio to run (default 10); in real time, that long"},
         [](o& b, const std::string& v) {
             const auto s = read_double(v);
             // Written as !(*s > 0) rather than *s <= 0 so that a NaN, which fails every
             // comparison, is refused too.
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

} // namespace zelk::cli
