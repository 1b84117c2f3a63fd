// Layer surfaces: sizes in device pixels, locking blocks of pixels, and writes that show.
#include "tests/drawing/box_fixture.h"

#include <cstring>

namespace drawing_test {
namespace {

// Works on a layer's surface pixel by pixel, through the host's lock, unlock and size calls. SetUp
// installs a paint script, paints the patching view once so that the layer exists, and then
// fetches the surface which the tests share. A test can set the between hook to edit pixels during
// a later paint, after the layer's own drawing has ended and before the layer is put on the view.
constexpr host_color red{1, 0, 0, 1};

void* surface_of(void* box, void* view, host_symbol* name) {
    // Both methods are found by name and cast to their real signatures. A null at either step ends
    // the chain with null, which SetUp asserts against.
    auto getboxlayer =
        reinterpret_cast<void* (*)(void*, void*, host_symbol*)>(host_object_get_method(view, sym("getboxlayer")));
    void* layer = getboxlayer == nullptr ? nullptr : getboxlayer(view, box, name);
    auto getsurface = layer == nullptr
                          ? nullptr
                          : reinterpret_cast<void* (*)(void*)>(host_object_get_method(layer, sym("getsurface")));
    return getsurface == nullptr ? nullptr : getsurface(layer);
}

// A box with one red layer "pixels" of 184 x 68, painted once in each view, whose surface is
// then worked on directly.
class Surfaces : public BoxFixture {
protected:
    void SetUp() override {
        BoxFixture::SetUp();
        script.paint = [this](void* self, void* view) {
            if (host_gfx* g = host_layer_start(self, view, name, 184, 68)) {
                host_gfx_set_source_rgba(g, &red);
                host_gfx_rectangle_fill_fast(g, 0, 0, 184, 68);
                host_layer_end(self, view, name);
            }
            if (between) between(self, view);
            host_layer_paint(self, view, name, 0, 0);
        };
        // The paint has to come first, because the layer looked up by name is made inside the
        // script.
        zelk::paint_view(patching);
        surface = surface_of(box, patching, name);
        ASSERT_NE(surface, nullptr);
    }

    host_symbol* name = sym("pixels");
    void* surface = nullptr;
    std::function<void(void*, void*)> between;
};

TEST_F(Surfaces, LockGivesPixelAddressesWithCairosStrides) {
    int32_t row = 0, step = 0;
    unsigned char* origin = host_surface_lock_pixels(surface, 0, 0, 184, 68, &row, &step);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(step, 4);
    EXPECT_GE(row, 184 * 4);
    uint32_t first;
    std::memcpy(&first, origin, 4);
    EXPECT_EQ(first, opaque(255, 0, 0));
    host_surface_unlock_pixels(surface, origin);

    unsigned char* inner = host_surface_lock_pixels(surface, 7, 3, 2, 2, &row, &step);
    // Column 7 of row 3 lies three strides and 28 bytes past the origin.
    EXPECT_EQ(inner, origin + 3 * row + 7 * 4);
    host_surface_unlock_pixels(surface, inner);
}

TEST_F(Surfaces, OutOfRangeBlocksCannotBeHad) {
    // Each block breaks one rule: 180 + 5 passes the width of 184, and 2147483600 + 100 does not
    // fit in an int32_t, so a bounds check must not rely on that sum.
    struct {
        int32_t x, y, w, h;
    } refused[] = {
        {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 185, 68}, {0, 0, 184, 69},         {180, 0, 5, 1},
        {0, 0, 0, 10},   {0, 0, 10, 0},   {0, 0, -1, 10},  {2147483600, 0, 100, 1},
    };
    for (const auto& r : refused) {
        int32_t row = -7, step = -7;
        EXPECT_EQ(host_surface_lock_pixels(surface, r.x, r.y, r.w, r.h, &row, &step), nullptr)
            << r.x << " " << r.y << " " << r.w << " " << r.h;
    }
    int32_t row = 0, step = 0;
    EXPECT_EQ(host_surface_lock_pixels(nullptr, 0, 0, 1, 1, &row, &step), nullptr);
    EXPECT_EQ(host_surface_lock_pixels(box, 0, 0, 1, 1, &row, &step), nullptr); // not a surface
    EXPECT_EQ(host_surface_lock_pixels(surface, 0, 0, 1, 1, nullptr, &step), nullptr);
    EXPECT_EQ(host_surface_get_width(nullptr), 0);
    host_surface_unlock_pixels(nullptr, nullptr);
}

TEST_F(Surfaces, WritesShowOnceUnlocked) {
    between = [this](void*, void*) {
        int32_t row = 0, step = 0;
        unsigned char* p = host_surface_lock_pixels(surface, 0, 0, 184, 68, &row, &step);
        ASSERT_NE(p, nullptr);
        // Clears columns 100 to 109, 40 bytes in each row. It goes row by row because the stride
        // may be larger than 184 * 4.
        for (int y = 0; y < 68; ++y) std::memset(p + y * row + 100 * step, 0, static_cast<size_t>(10 * step));
        host_surface_unlock_pixels(surface, p);
        between = nullptr;
    };
    zelk::paint_view(patching);
    zelk::image picture = zelk::view_image(patching);
    EXPECT_EQ(picture.at(99, 30), opaque(255, 0, 0));
    EXPECT_EQ(picture.at(100, 30), 0u);
    EXPECT_EQ(picture.at(109, 67), 0u);
    EXPECT_EQ(picture.at(110, 0), opaque(255, 0, 0));
}

TEST_F(Surfaces, ASurfaceFollowsItsLayerToANewSize) {
    EXPECT_EQ(host_surface_get_width(surface), 184);
    EXPECT_EQ(host_surface_get_height(surface), 68);
    // The surface pointer from SetUp is kept across the repaint. At scale 2 it reports 184 * 2 =
    // 368 by 68 * 2 = 136.
    zelk::set_view_scale(patching, 2.0);
    zelk::paint_view(patching);
    EXPECT_EQ(host_surface_get_width(surface), 368);
    EXPECT_EQ(host_surface_get_height(surface), 136);
}

} // namespace
} // namespace drawing_test
