// Dense traces at every box width a user can drag to, through both objects' own drawing: the
// host's stroke must never write outside cairo's buffers, whatever the width's parity or the
// view's scale. Run in the plain build, where glibc's heap checks abort the process at the first
// damaged block (cairo is not instrumented, so a sanitizer build cannot see inside it).
#include "tests/scope/scope_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace drawing_test {
namespace {

using scope_test::scope_box;

// A full-scale 440 Hz sine and white noise from a fixed seed: with the default 44100 samples,
// every width up to 600 gets at least 70 samples per column, each column spans most of the box's
// height, and the trace turns sharply in every one.
zelk::signal_source sine() {
    return [](double* out, int frames, int64_t first) {
        for (int i = 0; i < frames; ++i)
            out[i] = std::sin(2 * M_PI * 440.0 * static_cast<double>(first + i) / scope_test::sample_rate);
    };
}

zelk::signal_source noise() {
    return [state = uint32_t{12345}](double* out, int frames, int64_t) mutable {
        for (int i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            out[i] = static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
        }
    };
}

// Whether anything but the background was drawn.
bool shows_a_trace(const zelk::image& picture, uint32_t background) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y) != background) return true;
    return false;
}

struct dense_case {
    const char* box_text;
    const char* signal;
};

void PrintTo(const dense_case& c, std::ostream* out) { *out << c.box_text << " fed " << c.signal; }

class DenseTraceWidths : public scope_test::ScopeTest, public ::testing::WithParamInterface<dense_case> {};

TEST_P(DenseTraceWidths, EveryWidthFromOneTo600DrawsAtScales1To2) {
    const dense_case& c = GetParam();
    scope_box box(c.box_text);
    ASSERT_NE(box.object(), nullptr);
    box.make_plain();
    for (const char* grid : {"gridcolor", "activegridcolor"}) box.set(grid, "0 0 0 1"); // only the trace shows
    box.set("smooth", "farthest");
    box.feed(0, std::string(c.signal) == "sine" ? sine() : noise());
    zelk::dsp_start();
    zelk::advance(1100); // the whole default capture, 44100 samples
    zelk::dsp_stop();
    for (double scale : {1.0, 1.5, 2.0}) {
        zelk::set_view_scale(box.view(), scale);
        for (int width = 1; width <= 600; ++width) {
            // Both objects keep their boxes at least 10 pixels wide.
            const host_rect taken = zelk::set_box_size(box.object(), width, 68);
            ASSERT_EQ(taken.width, std::max(width, 10)) << "scale " << scale;
            const zelk::image picture = box.paint();
            ASSERT_EQ(picture.width, static_cast<int>(std::ceil(taken.width * scale))) << "width " << width;
            ASSERT_TRUE(shows_a_trace(picture, 0xff000000u)) << "width " << width << " scale " << scale;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothObjects, DenseTraceWidths,
                         ::testing::Values(dense_case{"norv.scope~", "sine"}, dense_case{"norv.scope~", "noise"},
                                           dense_case{"norv.benchscope~", "sine"},
                                           dense_case{"norv.benchscope~", "noise"}),
                         [](const ::testing::TestParamInfo<dense_case>& info) {
                             std::string name = std::string(info.param.box_text) + "_" + info.param.signal;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
} // namespace drawing_test
