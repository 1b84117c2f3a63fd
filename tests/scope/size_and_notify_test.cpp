// The size handler's bounds, and which layers an attribute change redraws.

#include "tests/scope/scope_host.h"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace scope_test {
namespace {

using SizeTest = ScopeTest;

struct size_case {
    double width, height;
    double accepted_width, accepted_height;
};

TEST_F(SizeTest, BoxIsAtLeastTenByTen) {
    const size_case cases[] = {
        {5, 300, 10, 300}, {300, 5, 300, 10}, {0, 0, 10, 10}, {10, 10, 10, 10}, {184, 68, 184, 68}, {9.5, 40, 10, 40},
    };
    scope_box scope;
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const host_rect r = zelk::set_box_size(scope.object(), c.width, c.height);
        EXPECT_EQ(r.width, c.accepted_width);
        EXPECT_EQ(r.height, c.accepted_height);
        const zelk::image img = scope.paint();
        EXPECT_EQ(img.width, static_cast<int>(std::ceil(c.accepted_width)));
        EXPECT_EQ(img.height, static_cast<int>(std::ceil(c.accepted_height)));
    }
}

// What a change of one attribute redraws. The test first hides a change in each layer's
// inputs that no notification announces, so only a redrawn layer shows it: the waveform's
// capture is replaced (mode switch) and the background's active colour is written the way the
// host writes colours, without notification.
struct change_case {
    const char* attribute;
    bool background;
    bool waveform;
    // The host repaints a box itself when one of its colours changes ("paint" 1).
    bool host_repaints = false;
};

void PrintTo(const change_case& c, std::ostream* os) { *os << c.attribute; }

class LayerInvalidation : public ScopeTest, public ::testing::WithParamInterface<change_case> {};

constexpr double captured_value = -0.5; // y = 17; the replacing capture is zeros, y = 34
constexpr int grey_level = 64;

TEST_P(LayerInvalidation, RedrawsTheLayersThatDependOnTheAttribute) {
    const change_case& c = GetParam();
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.feed(0, constant(captured_value));
    zelk::dsp_start();
    zelk::advance(30);
    zelk::dsp_stop();
    zelk::disconnect_signal(scope.object(), 0);
    zelk::advance(5);
    scope.paint(); // every layer up to date: the trace of the capture
    scope.set("mode", "trigger");
    zelk::advance(5);
    const zelk::image before = scope.paint();
    ASSERT_NEAR(trace_y(before, 92), 17.0, 0.05);
    ASSERT_EQ(red_at(before, 92, 60), 0);

    host_class* cls = zelk::find_class("norv.scope~");
    void* background_color = host_class_attr_get(cls, host_symbol_intern("activebgcolor"));
    ASSERT_NE(background_color, nullptr);
    host_atom grey[4];
    for (int i = 0; i < 3; ++i) host_atom_set_float(&grey[i], grey_level / 255.0);
    host_atom_set_float(&grey[3], 1.0);
    ASSERT_EQ(host_attr_set_rgba(scope.object(), background_color, 4, grey), 0);

    // Set the attribute to the value it has: only the notification can make a difference.
    const zelk::atom_list current = scope.get(c.attribute);
    const int64_t paints = zelk::paint_count(scope.view());
    ASSERT_TRUE(zelk::attr_set(scope.object(), c.attribute, current));
    zelk::run_pending();
    if (!c.host_repaints) {
        EXPECT_EQ(zelk::paint_count(scope.view()) > paints, c.background || c.waveform) << "repaint requested";
    }

    const zelk::image after = scope.paint();
    const int background = red_at(after, 92, 60);
    EXPECT_NEAR(background, c.background ? grey_level : 0, 1) << "background redrawn";
    EXPECT_NEAR(trace_y(after, 92, background), c.waveform ? 34.0 : 17.0, 0.05) << "waveform redrawn";
}

INSTANTIATE_TEST_SUITE_P(
    Scope, LayerInvalidation,
    ::testing::Values(change_case{"grid", true, false}, change_case{"grid_line_width", true, false},
                      change_case{"bgcolor", true, false, true}, change_case{"activebgcolor", true, false, true},
                      change_case{"gridcolor", true, false, true}, change_case{"activegridcolor", true, false, true},
                      change_case{"horizonal_divisions", true, false}, change_case{"vertical_divisions", true, false},
                      change_case{"rounded", true, false}, change_case{"line_width", false, true},
                      change_case{"linecolor", false, true, true}, change_case{"range", false, true},
                      change_case{"samples", false, true}, change_case{"smooth", false, true},
                      change_case{"active", true, true}, change_case{"activelinecolor", false, false, true},
                      change_case{"decay_time", false, false}, change_case{"interval", false, false},
                      change_case{"mode", false, false}, change_case{"trigger_threshold", false, false},
                      change_case{"trigger_direction", false, false}),
    [](const auto& info) { return std::string(info.param.attribute); });

TEST_F(SizeTest, NotificationsFromOtherObjectsChangeNothing) {
    scope_box scope("norv.scope~ @interval 0");
    scope_box other("norv.scope~ @interval 0");
    zelk::advance(5);
    scope.paint();
    using notify_routine = host_err (*)(void*, host_symbol*, host_symbol*, void*, void*);
    const auto notify =
        reinterpret_cast<notify_routine>(host_object_get_method(scope.object(), host_symbol_intern("notify")));
    ASSERT_NE(notify, nullptr);
    host_class* cls = zelk::find_class("norv.scope~");
    void* grid = host_class_attr_get(cls, host_symbol_intern("grid"));
    const int64_t paints = zelk::paint_count(scope.view());
    notify(scope.object(), host_symbol_intern(""), host_symbol_intern("attr_modified"), other.object(), grid);
    notify(scope.object(), host_symbol_intern(""), host_symbol_intern("modified"), scope.object(), grid);
    notify(scope.object(), host_symbol_intern(""), host_symbol_intern("attr_modified"), scope.object(), nullptr);
    zelk::run_pending();
    EXPECT_EQ(zelk::paint_count(scope.view()), paints);
}

} // namespace
} // namespace scope_test
