// 64 scopes in real time: the host's audio thread feeds them, its scheduler thread fires their
// clocks, the main loop drains and paints them, and three more threads set attributes, switch
// modes and send bangs all the while. Half of the scopes are left in trigger mode and active:
// their trigger inlet gets one pulse every `pulse_period` frames and each pulse must come back
// as exactly one bang out of the outlet. The other half are switched around freely.
//
// The pulses are as close as the trigger allows: a capture of `capture_length` samples ignores
// the trigger for that many frames after a pulse, re-arms only on a low frame after it, and so
// catches the next pulse only if none of the frames between reached the capturer missing. One
// frame lost anywhere between the audio thread and the capturer costs one bang.
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int scope_count = 64;
constexpr int counted_count = scope_count / 2;
constexpr int capture_length = 98;
constexpr std::int64_t pulse_period = capture_length + 2;
constexpr double run_ms = 3000;

zelk::signal_source pulses() {
    return [](double* out, int frames, std::int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = (first + i) % pulse_period == 0 ? 1.0 : -1.0;
    };
}

zelk::signal_source sine() {
    return [](double* out, int frames, std::int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = ((first + i) % 441) / 220.5 - 1.0;
    };
}

long bangs_of(void* scope) {
    long n = 0;
    for (const zelk::outlet_message& m : zelk::outlet_messages(scope, 0)) n += m.selector == "bang";
    return n;
}

// What the changing threads may set on a counted scope: nothing that changes what it captures.
const std::vector<std::pair<std::string, std::vector<std::string>>> harmless = {
    {"linecolor", {"1 0 0 1", "0 1 0", "0.2 0.2 0.2 0.5"}},
    {"bgcolor", {"0 0 0 1", "1 1 1 1"}},
    {"grid", {"off", "horizontal", "horizontal and vertical"}},
    {"range", {"-1 1", "1 -1", "-2 2"}},
    {"smooth", {"off", "farthest", "average"}},
    {"line_width", {"1", "2.5"}},
    {"decay_time", {"0", "80"}},
    {"interval", {"10", "40", "100"}},
    {"rounded", {"0", "9"}},
};
// And on the others, anything.
const std::vector<std::pair<std::string, std::vector<std::string>>> disruptive = {
    {"mode", {"history", "trigger"}},        {"active", {"0", "1"}},
    {"samples", {"1", "64", "441", "4410"}}, {"trigger_threshold", {"0", "0.5", "-0.5"}},
    {"trigger_direction", {"up", "down"}},
};

TEST(ScopesUnderLoad, EveryPulseOfAnActiveScopeComesBackAsABang) {
    zelk::add_search_path(NORV_PLUGIN_DIR);
    zelk::set_sample_rate(44100);
    zelk::set_vector_size(64);
    std::vector<void*> scopes;
    for (int i = 0; i < scope_count; ++i) {
        const std::string text = i < counted_count
                                     ? "norv.scope~ @mode trigger @samples " + std::to_string(capture_length)
                                     : "norv.scope~ @samples 441 @interval 20";
        void* scope = zelk::create_object(text);
        ASSERT_NE(scope, nullptr);
        zelk::connect_signal(scope, 0, sine());
        zelk::connect_signal(scope, 1, pulses());
        scopes.push_back(scope);
    }
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    zelk::console_clear();
    zelk::dsp_start();

    std::atomic<bool> stop{false};
    std::atomic<long> sets{0}, switches{0}, bangs_sent{0};
    // Two threads change any scope, a third only the uncounted ones and in every way, so a scope
    // often has several threads setting its attributes at once.
    auto setter = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (!stop.load()) {
            const std::size_t index = random() % scopes.size();
            const auto& changes = index < counted_count || random() % 2 == 0 ? harmless : disruptive;
            const auto& [name, values] = changes[random() % changes.size()];
            zelk::attr_set(scopes[index], name, zelk::parse_atoms(values[random() % values.size()]));
            sets.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(setter, 1u);
    threads.emplace_back(setter, 2u);
    threads.emplace_back([&] {
        std::mt19937 random(3);
        while (!stop.load()) {
            void* scope = scopes[counted_count + random() % counted_count];
            const auto& [name, values] = disruptive[random() % disruptive.size()];
            zelk::attr_set(scope, name, zelk::parse_atoms(values[random() % values.size()]));
            switches.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    threads.emplace_back([&] {
        std::mt19937 random(4);
        while (!stop.load()) {
            zelk::send_message(scopes[random() % scope_count], "bang", {});
            bangs_sent.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    zelk::run_for(run_ms);
    stop.store(true);
    for (std::thread& t : threads) t.join();
    zelk::dsp_stop();
    const std::int64_t frames = zelk::frames_processed();
    const long pulses_sent = static_cast<long>((frames + pulse_period - 1) / pulse_period);
    // The drains take what is still queued; a slow build may need a while, so wait until the
    // counts settle (nothing new for a second), not for a fixed time.
    long drained = -1;
    for (int quiet = 0; quiet < 20;) {
        zelk::run_for(50);
        long now = 0;
        for (int i = 0; i < counted_count; ++i) now += bangs_of(scopes[i]);
        quiet = now == drained ? quiet + 1 : 0;
        drained = now;
        if (drained == pulses_sent * counted_count) break;
    }
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);

    EXPECT_GT(frames, 4410) << "the audio thread hardly ran";
    EXPECT_GT(sets.load(), 100);
    EXPECT_GT(switches.load(), 100);
    EXPECT_GT(bangs_sent.load(), 100);
    for (int i = 0; i < counted_count; ++i) EXPECT_EQ(bangs_of(scopes[i]), pulses_sent) << "scope " << i;
    for (const zelk::console_line& line : zelk::console_lines()) {
        EXPECT_NE(line.level, zelk::console_level::error) << line.text;
    }
    for (void* scope : scopes) zelk::free_object(scope);
}

} // namespace
