// A main thread that stops draining while the host's audio thread runs on: the scope drops what
// its queues cannot hold and says so once, as a warning attributed to it, when draining resumes.
#include "tests/scope/scope_host.h"

#include <chrono>
#include <thread>

namespace scope_test {
namespace {

class ScopeOverload : public ScopeTest {};

TEST_F(ScopeOverload, StalledMainThreadGetsOneWarningOfTheFramesDropped) {
    // At 768 kHz the queues (ten seconds at 44.1 kHz) fill in about 0.6 s.
    zelk::set_sample_rate(768000);
    zelk::set_vector_size(4096);
    zelk::set_clock_mode(zelk::clock_mode::real_time);
    scope_box box;
    box.feed(0, [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i) out[i] = static_cast<double>((first + i) % 100) / 100.0;
    });
    const int64_t frames_before = zelk::frames_processed();
    zelk::dsp_start();
    // Nothing drains meanwhile: 1.5 s of audio, however long a loaded machine takes to make it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (zelk::frames_processed() - frames_before < 1152000 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zelk::run_for(100);
    zelk::run_for(100); // later drains find nothing new to report
    zelk::dsp_stop();

    int warnings = 0;
    for (const auto& line : zelk::console_lines()) {
        if (line.level != zelk::console_level::warning) continue;
        ++warnings;
        EXPECT_EQ(line.object, box.object());
        EXPECT_NE(line.text.find("audio frames dropped"), std::string::npos) << line.text;
    }
    EXPECT_EQ(warnings, 1);
}

} // namespace
} // namespace scope_test
