// Drawing when the host gives less than the scope asks for: no layer contexts at all, views
// without "getboxlayer", layers without "getsurface". Every paint still completes and composites
// the layers it would composite with a helpful host; what cannot be drawn or faded is left out.
#include "tests/hostile_host/hostile_host.h"
#include "tests/scope/scope_host.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace {

using scope_test::scope_box;

class HostileDrawing : public scope_test::ScopeTest {
protected:
    void TearDown() override {
        hostile::answers& h = hostile::host();
        for (auto* refusal : {&h.no_layer_contexts, &h.no_waveform_context, &h.no_getboxlayer, &h.no_getsurface})
            refusal->store(false);
        ScopeTest::TearDown();
    }
};

// Paints a plain scope (black background, white trace at 0.5) `paints` times, 40 ms apart.
zelk::image paint_a_trace(scope_box& scope, const std::string& decay_time, int paints) {
    scope.make_plain();
    scope.set("decay_time", decay_time);
    scope.feed(0, scope_test::constant(0.5));
    zelk::dsp_start();
    zelk::advance(50);
    hostile::host().reset_counts();
    zelk::console_clear();
    zelk::image picture;
    for (int i = 0; i < paints; ++i) {
        zelk::advance(40);
        picture = scope.paint();
    }
    return picture;
}

bool shows_a_trace(const zelk::image& picture) { return !scope_test::lit_rows(picture, 92, 64).empty(); }

struct drawing_case {
    const char* name;
    std::atomic<bool> hostile::answers::*refusal; // null: the reference host's answers
    const char* decay_time;
    bool trace_shown;
    long surfaces_locked_per_paint;
    friend void PrintTo(const drawing_case& c, std::ostream* out) { *out << c.name; }
};

// Both scopes draw their layers through the same host calls.
const char* const classes[] = {"norv.scope~", "norv.benchscope~"};

class HostileDrawingCases : public HostileDrawing,
                            public ::testing::WithParamInterface<std::tuple<drawing_case, const char*>> {};

TEST_P(HostileDrawingCases, EveryPaintCompositesItsLayers) {
    const auto& [c, class_name] = GetParam();
    if (c.refusal != nullptr) (hostile::host().*c.refusal).store(true);
    scope_box scope(class_name);
    constexpr int paints = 3;
    const zelk::image picture = paint_a_trace(scope, c.decay_time, paints);

    const hostile::answers& h = hostile::host();
    const bool decaying = std::string(c.decay_time) != "0";
    EXPECT_EQ(h.background_paints.load(), paints);
    EXPECT_EQ(h.waveform_paints.load(), decaying ? 0 : paints);
    EXPECT_EQ(h.decay_paints.load(), decaying ? paints : 0);
    EXPECT_EQ(h.pixel_locks.load(), c.surfaces_locked_per_paint * paints);
    EXPECT_EQ(shows_a_trace(picture), c.trace_shown);
    EXPECT_EQ(picture.width, 184);
    for (const zelk::console_line& line : zelk::console_lines()) ADD_FAILURE() << line.text;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileDrawingCases,
    ::testing::Combine(::testing::Values(
                           // The reference host, for comparison: the fade locks both surfaces at every paint.
                           drawing_case{"helpful", nullptr, "0", true, 0},
                           drawing_case{"helpful_decay", nullptr, "100", true, 2},
                           // Without contexts nothing is ever drawn into a layer, and the empty layers still composite.
                           drawing_case{"no_contexts", &hostile::answers::no_layer_contexts, "0", false, 0},
                           drawing_case{"no_contexts_decay", &hostile::answers::no_layer_contexts, "100", false, 0},
                           // Without a way to the surfaces nothing is faded: the decay layer stays as it was cleared,
                           // and it is still what is composited instead of the waveform layer.
                           drawing_case{"no_getboxlayer", &hostile::answers::no_getboxlayer, "100", false, 0},
                           drawing_case{"no_getsurface", &hostile::answers::no_getsurface, "100", false, 0}),
                       ::testing::ValuesIn(classes)),
    [](const ::testing::TestParamInfo<std::tuple<drawing_case, const char*>>& info) {
        const std::string class_name = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (class_name == classes[0] ? "" : "_bench");
    });

// Once the surfaces can be had again, the trail starts from the current trace.
TEST_F(HostileDrawing, TheFadeResumesWhenTheSurfacesComeBack) {
    hostile::host().no_getsurface.store(true);
    scope_box scope;
    EXPECT_FALSE(shows_a_trace(paint_a_trace(scope, "100", 2)));
    hostile::host().no_getsurface.store(false);
    zelk::advance(40);
    EXPECT_TRUE(shows_a_trace(scope.paint()));
}

// The waveform layer keeps its old size while the host gives it no context, and the decay layer
// is made again at the box's new, smaller size: the trail is faded toward the old trace where
// the two layers overlap (the host hands out no block larger than a surface).
TEST_F(HostileDrawing, ATraceLayerLargerThanTheTrailIsFadedWhereTheyOverlap) {
    // Ranges that put the trace at 0.5 in the top quarter of the tall layer, inside the small one.
    const struct {
        const char* class_name;
        const char* range;
    } cases[] = {{"norv.scope~", "1 -1"}, {"norv.benchscope~", "-1 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_name);
        scope_box scope(c.class_name);
        scope.set("range", c.range);
        zelk::set_box_size(scope.object(), 368, 136);
        paint_a_trace(scope, "100", 1);
        hostile::host().no_waveform_context.store(true);
        zelk::set_box_size(scope.object(), 184, 68);
        zelk::advance(40);
        const zelk::image picture = scope.paint();
        hostile::host().no_waveform_context.store(false);
        EXPECT_EQ(picture.width, 184);
        EXPECT_TRUE(shows_a_trace(picture));
        zelk::dsp_stop();
    }
}

} // namespace
