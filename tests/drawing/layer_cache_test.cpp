// Named layers cached per box and view: reuse until invalidated, per-view invalidation, resizes
// and rescales, the never-ended layer, compositing, and the pixel access through the view.
#include "tests/drawing/box_fixture.h"

namespace drawing_test {
namespace {

// Counts how often a box really draws its layers and compares the composited pixels. Starting a
// layer yields a context when it must be drawn and null when the kept one still serves, so the
// fixtures' paint scripts draw inside that check and composite after it either way. LayerCache
// ends its layer after drawing and keeps a count per view. NeverEnded leaves its layer open and
// lets a test write pixels between the start and the compositing.
constexpr host_color red{1, 0, 0, 1};
constexpr host_color green{0, 1, 0, 1};

// A box that paints one layer, "fill": a red square at (10, 10) of side 20 on a clear layer.
class LayerCache : public BoxFixture {
protected:
    void SetUp() override {
        BoxFixture::SetUp();
        script.paint = [this](void* self, void* view) {
            host_rect r{};
            host_box_rect_for_view(self, view, &r);
            if (host_gfx* g = host_layer_start(self, view, fill, r.width, r.height)) {
                ++draws[view];
                host_gfx_set_source_rgba(g, &red);
                host_gfx_rectangle_fill_fast(g, 10, 10, 20, 20);
                host_layer_end(self, view, fill);
            }
            // Outside the check, so a reused layer is shown too; inside it, every paint after the
            // first would come out empty.
            host_layer_paint(self, view, fill, 0, 0);
        };
    }

    host_symbol* fill = sym("fill");
    // Keyed by view, because each view keeps a layer of its own. A view never drawn reads as 0.
    std::map<void*, int> draws;
};

TEST_F(LayerCache, ALayerDrawnOnceIsReusedUntilInvalidated) {
    for (int i = 0; i < 3; ++i) zelk::paint_view(patching);
    EXPECT_EQ(draws[patching], 1);
    EXPECT_EQ(zelk::view_image(patching).at(15, 15), opaque(255, 0, 0)); // composited every time

    EXPECT_EQ(host_layer_invalidate(box, patching, fill), 0);
    zelk::paint_view(patching);
    zelk::paint_view(patching);
    EXPECT_EQ(draws[patching], 2);
}

TEST_F(LayerCache, InvalidatingOneViewLeavesTheOtherValid) {
    void* presentation = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    zelk::paint_view(patching);
    zelk::paint_view(presentation);

    host_layer_invalidate(box, presentation, fill);
    zelk::paint_view(patching);
    zelk::paint_view(presentation);
    EXPECT_EQ(draws[patching], 1);
    EXPECT_EQ(draws[presentation], 2);

    host_layer_invalidate(box, nullptr, fill); // every view
    zelk::paint_view(patching);
    zelk::paint_view(presentation);
    EXPECT_EQ(draws[patching], 2);
    EXPECT_EQ(draws[presentation], 3);
}

// Invalidated once per sample, as the capturers do: repeated invalidations between paints are
// one, and every paint of any view in between makes the next one count again.
TEST_F(LayerCache, RepeatedInvalidationsAfterAnyPaintReachEveryView) {
    void* presentation = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    zelk::paint_view(patching);
    zelk::paint_view(presentation);
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 4; ++i) host_layer_invalidate(box, nullptr, fill);
        zelk::paint_view(patching); // valid again here only
        for (int i = 0; i < 4; ++i) host_layer_invalidate(box, nullptr, fill);
        zelk::paint_view(presentation);
        // Patching starts at 1 and draws twice a round, just above and at the round's end, so it
        // reads 2, 4 and 6 at this point. The other view draws once a round and reads 2, 3 and 4.
        EXPECT_EQ(draws[patching], 2 * round);
        EXPECT_EQ(draws[presentation], round + 1);
        zelk::paint_view(patching);
    }
    host_layer_invalidate(box, nullptr, fill);
    host_layer_invalidate(box, patching, fill); // one view, then every view again
    zelk::paint_view(patching);
    host_layer_invalidate(box, nullptr, fill);
    zelk::paint_view(patching);
    // Seven draws after the three rounds, then one for each of the two paints above.
    EXPECT_EQ(draws[patching], 9);
}

TEST_F(LayerCache, InvalidationIsRefusedForWhatIsNotTheBoxs) {
    box_script other_script;
    void* other = make_test_box(other_script);
    EXPECT_NE(host_layer_invalidate(box, zelk::box_view(other, 0), fill), 0);
    EXPECT_NE(host_layer_invalidate(nullptr, nullptr, fill), 0);
    EXPECT_NE(host_layer_invalidate(box, nullptr, nullptr), 0);
    // A name that has no layer is not an error, unlike a null name.
    EXPECT_EQ(host_layer_invalidate(box, nullptr, sym("never started")), 0);
    // Null here means refused, the same answer a valid layer gives, so a paint script cannot tell
    // the two apart.
    EXPECT_EQ(host_layer_start(box, zelk::box_view(other, 0), fill, 10, 10), nullptr);
    zelk::free_object(other);
}

TEST_F(LayerCache, AResizeOrRescaleRecreatesTheLayer) {
    zelk::paint_view(patching);
    // No invalidation is made in this test: the changed size, then the changed scale, is enough to
    // force each redraw. The width goes from 184 to 100, then to 200 device pixels.
    zelk::set_box_size(box, 100, 50);
    zelk::paint_view(patching);
    EXPECT_EQ(draws[patching], 2);
    EXPECT_EQ(zelk::view_image(patching).width, 100);

    zelk::set_view_scale(patching, 2.0);
    zelk::paint_view(patching);
    EXPECT_EQ(draws[patching], 3);
    EXPECT_EQ(zelk::view_image(patching).width, 200);
    zelk::paint_view(patching);
    EXPECT_EQ(draws[patching], 3);
}

TEST_F(LayerCache, ScaleTwoHasTwiceThePixelsAndTheSamePicture) {
    void* doubled = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    zelk::paint_view(patching);
    zelk::paint_view(doubled);
    zelk::image one = zelk::view_image(patching), two = zelk::view_image(doubled);
    // The sizes must match before the loop, which reads `two` at up to twice the coordinates of
    // `one`.
    ASSERT_EQ(two.width, 2 * one.width);
    ASSERT_EQ(two.height, 2 * one.height);
    int differing = 0;
    // Each pixel of `one` is compared with its 2 by 2 block in `two`: d runs through the offsets
    // (0, 0), (1, 0), (0, 1) and (1, 1). Counting the differences gives one failure instead of up
    // to 50048.
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            for (int d = 0; d < 4; ++d) differing += two.at(2 * x + d % 2, 2 * y + d / 2) != one.at(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(two.at(20, 20), opaque(255, 0, 0));
    EXPECT_EQ(two.at(19, 19), 0u);
}

TEST_F(LayerCache, FractionalScalesRoundTheDevicePixelsUp) {
    void* view = zelk::add_view(box, host_rect{0, 0, 184, 68}, 1.1);
    zelk::paint_view(view);
    // Rounding to nearest would give 202 here; the height alone could not tell the two rules
    // apart.
    EXPECT_EQ(zelk::view_image(view).width, 203); // 202.4 device pixels
    EXPECT_EQ(zelk::view_image(view).height, 75); // 74.8
}

TEST_F(LayerCache, LayersCompositeInOrderAtTheirOffset) {
    script.paint = [](void* self, void* view) {
        host_symbol* back = sym("back");
        host_symbol* front = sym("front");
        if (host_gfx* g = host_layer_start(self, view, back, 50, 50)) {
            host_gfx_set_source_rgba(g, &red);
            host_gfx_rectangle_fill_fast(g, 0, 0, 50, 50);
            host_layer_end(self, view, back);
        }
        if (host_gfx* g = host_layer_start(self, view, front, 10, 10)) {
            host_gfx_set_source_rgba(g, &green);
            host_gfx_rectangle_fill_fast(g, 0, 0, 10, 10);
            host_layer_end(self, view, front);
        }
        // The later paint lies on top. The front layer covers columns 20 to 29 and rows 5 to 14,
        // which is why the checks sit at columns 19, 20, 29 and 30.
        host_layer_paint(self, view, back, 0, 0);
        host_layer_paint(self, view, front, 20, 5);
    };
    zelk::paint_view(patching);
    zelk::image picture = zelk::view_image(patching);
    EXPECT_EQ(picture.at(19, 5), opaque(255, 0, 0));
    EXPECT_EQ(picture.at(20, 5), opaque(0, 255, 0));
    EXPECT_EQ(picture.at(29, 14), opaque(0, 255, 0));
    EXPECT_EQ(picture.at(30, 14), opaque(255, 0, 0));
    EXPECT_EQ(picture.at(60, 5), 0u);
}

TEST_F(LayerCache, LayerCallsOutsideTheirPlaceFail) {
    EXPECT_NE(host_layer_paint(box, patching, fill, 0, 0), 0); // not painting
    EXPECT_NE(host_layer_end(box, patching, fill), 0);         // never started
    script.paint = [this](void* self, void* view) {
        EXPECT_NE(host_layer_paint(self, view, sym("unknown"), 0, 0), 0);
        host_gfx* g = host_layer_start(self, view, fill, 20, 20);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(host_layer_end(self, view, fill), 0);
        EXPECT_NE(host_layer_end(self, view, fill), 0); // ended already
        host_gfx_rectangle_fill_fast(g, 0, 0, 5, 5);    // a closed context ignores drawing
    };
    zelk::paint_view(patching);
}

// The decay layer's way: started, filled, never ended, then changed through its pixels.
class NeverEnded : public BoxFixture {
protected:
    void SetUp() override {
        BoxFixture::SetUp();
        script.paint = [this](void* self, void* view) {
            if (host_gfx* g = host_layer_start(self, view, trail, 184, 68)) {
                ++starts;
                host_gfx_set_source_rgba(g, &fill_with);
                host_gfx_rectangle_fill_fast(g, 0, 0, 184, 68);
            }
            // Runs after the fill and before the compositing, so what it writes shows in the same
            // paint.
            if (poke) poke(self, view);
            host_layer_paint(self, view, trail, 0, 0);
        };
    }

    host_symbol* trail = sym("trail");
    // Read at each start through the fixture, so changing it between paints shows whether the
    // layer was started again.
    host_color fill_with{0, 0, 0, 0};
    std::function<void(void*, void*)> poke;
    int starts = 0;
};

// Reaches the surface through methods looked up by name: the view's getboxlayer gives the layer,
// the layer's getsurface the surface. Null comes back if a method or the layer is absent. The
// casts must match the real signatures, and getboxlayer takes the view before the box, the reverse
// of this function's order.
void* surface_of(void* box, void* view, host_symbol* name) {
    host_method getboxlayer = host_object_get_method(view, sym("getboxlayer"));
    if (getboxlayer == nullptr) return nullptr;
    void* layer = reinterpret_cast<void* (*)(void*, void*, host_symbol*)>(getboxlayer)(view, box, name);
    if (layer == nullptr) return nullptr;
    host_method getsurface = host_object_get_method(layer, sym("getsurface"));
    if (getsurface == nullptr) return nullptr;
    return reinterpret_cast<void* (*)(void*)>(getsurface)(layer);
}

TEST_F(NeverEnded, ALayerNeverEndedKeepsItsPixelsUntilInvalidated) {
    fill_with = green;
    zelk::paint_view(patching);
    // From here a second start would fill with transparent black, and the green checked at (100,
    // 30) would be gone.
    fill_with = host_color{0, 0, 0, 0};
    // Pixels written directly survive the paints that follow.
    poke = [this](void* self, void* view) {
        void* surface = surface_of(self, view, trail);
        ASSERT_NE(surface, nullptr);
        int32_t row = 0, step = 0;
        // Locks a single pixel, so the pointer is already at (3, 4) and the values handed back in
        // row and step are not needed.
        unsigned char* p = host_surface_lock_pixels(surface, 3, 4, 1, 1, &row, &step);
        ASSERT_NE(p, nullptr);
        *reinterpret_cast<uint32_t*>(p) = opaque(0, 0, 255);
        host_surface_unlock_pixels(surface, p);
        poke = nullptr;
    };
    zelk::paint_view(patching);
    zelk::paint_view(patching);
    EXPECT_EQ(starts, 1);
    zelk::image picture = zelk::view_image(patching);
    EXPECT_EQ(picture.at(3, 4), opaque(0, 0, 255));
    EXPECT_EQ(picture.at(100, 30), opaque(0, 255, 0));

    // Invalidated: the next start hands out a cleared layer.
    host_layer_invalidate(box, nullptr, trail);
    // This script draws nothing, so the picture shows the layer exactly as it was handed out.
    script.paint = [this](void* self, void* view) {
        EXPECT_NE(host_layer_start(self, view, trail, 184, 68), nullptr);
        host_layer_paint(self, view, trail, 0, 0);
    };
    zelk::paint_view(patching);
    EXPECT_EQ(zelk::view_image(patching).at(100, 30), 0u);
    EXPECT_EQ(zelk::view_image(patching).at(3, 4), 0u);
}

TEST_F(NeverEnded, LayersAreFoundOnlyForTheirBoxAndView) {
    zelk::paint_view(patching);
    void* presentation = zelk::add_view(box, host_rect{0, 0, 184, 68}, 2.0);
    box_script other_script;
    void* other = make_test_box(other_script);
    EXPECT_NE(surface_of(box, patching, trail), nullptr);
    EXPECT_EQ(surface_of(box, patching, sym("nothing")), nullptr);
    EXPECT_EQ(surface_of(box, presentation, trail), nullptr); // not started in that view yet
    EXPECT_EQ(surface_of(other, patching, trail), nullptr);
    zelk::paint_view(presentation);
    void* doubled = surface_of(box, presentation, trail);
    ASSERT_NE(doubled, nullptr);
    // Twice 184 by 68: the surface is measured in device pixels.
    EXPECT_EQ(host_surface_get_width(doubled), 368);
    EXPECT_EQ(host_surface_get_height(doubled), 136);
    zelk::free_object(other);
}

} // namespace
} // namespace drawing_test
