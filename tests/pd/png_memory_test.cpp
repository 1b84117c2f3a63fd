// The PNG the Pd library sends to Tk, read back with libpng: the pixels Tk is given are the
// pixels the box painted, frame after frame from the one reused deflate stream.
#include "hosts/pd/png_memory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

namespace {

using host_kit::picture;

// Straight RGBA bytes of a PNG, as libpng reads it.
bool decode(const std::vector<unsigned char>& png, int& width, int& height, std::vector<unsigned char>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

// A valid premultiplied ARGB word made from a number, a different one for each n below 2^24
// (opaque) or 2^14 (alpha varied).
uint32_t colour(unsigned n, unsigned alpha) {
    if (alpha == 255) return 0xff000000u | (n & 0xffffffu);
    unsigned a = 128 + n % 128, r = (n / 128) % (a + 1), g = (n * 29 + 5) % (a + 1), b = (n * n + 1) % (a + 1);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A picture of `colours` distinct colours at most (0: nearly every pixel its own), changing with
// the frame's seed. alpha 255: opaque; 0: varied.
picture pattern(int width, int height, unsigned alpha, unsigned seed, unsigned colours = 0) {
    picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned n = static_cast<unsigned>(y * width + x);
            if (colours != 0) n %= colours;
            p.pixels.push_back(colour(n + seed, alpha));
        }
    return p;
}

// What Tk should show for one premultiplied ARGB word: straight RGBA, rounded.
void expected_rgba(uint32_t p, unsigned char out[4]) {
    unsigned a = p >> 24, c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
    for (int i = 0; i < 3; ++i) {
        unsigned v = a == 0 ? 0 : a == 255 ? c[i] : (c[i] * 255 + a / 2) / a;
        out[i] = static_cast<unsigned char>(v > 255 ? 255 : v);
    }
    out[3] = static_cast<unsigned char>(a);
}

TEST(PdPngMemory, EveryFrameDecodesToThePixelsPainted) {
    struct frame_case {
        const char* what;
        int width, height;
        unsigned alpha; // 255 opaque, 0 varied
        int level;
        unsigned colours; // 0: nearly every pixel its own
        int colour_type;  // PNG's: 2 RGB, 3 palette, 6 RGBA
    };
    const frame_case cases[] = {
        {"an opaque default box", 184, 68, 255, 1, 0, 2},
        {"a translucent box", 184, 68, 0, 1, 0, 6},
        {"one pixel", 1, 1, 255, 1, 0, 3},
        {"a tall narrow box at level 0", 3, 300, 0, 0, 0, 6},
        {"the written picture", 184, 68, 255, 6, 0, 2},
        {"wider than the deflate window", 4000, 3, 255, 1, 0, 2},
        {"a few opaque colours", 184, 68, 255, 1, 3, 3},
        {"a few translucent colours", 184, 68, 0, 1, 5, 3},
        {"one colour", 184, 68, 255, 1, 1, 3},
        {"256 colours, the most a palette holds", 184, 68, 0, 1, 256, 3},
        {"257 colours, one too many for a palette", 184, 68, 0, 1, 257, 6},
        {"256 opaque colours, a palette at level 0", 64, 64, 255, 0, 256, 3},
    };
    for (const frame_case& c : cases) {
        // Several frames in turn: the reused stream must not carry anything from one to the next.
        for (unsigned seed = 0; seed < 3; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", frame " + std::to_string(seed));
            picture p = pattern(c.width, c.height, c.alpha, seed, c.colours);
            std::vector<unsigned char> png;
            ASSERT_TRUE(norv_pd::encode_png(p, c.level, png));
            ASSERT_GT(png.size(), 25u);
            EXPECT_EQ(png[25], c.colour_type) << "the IHDR colour type";
            int width = 0, height = 0;
            std::vector<unsigned char> rgba;
            ASSERT_TRUE(decode(png, width, height, rgba));
            ASSERT_EQ(width, c.width);
            ASSERT_EQ(height, c.height);
            for (size_t i = 0; i < p.pixels.size(); ++i) {
                unsigned char want[4];
                expected_rgba(p.pixels[i], want);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(rgba[4 * i + k], want[k]) << "pixel " << i << " channel " << k;
            }
        }
    }
}

TEST(PdPngMemory, ABandOfRowsDecodesToThoseRowsAlone) {
    struct band_case {
        const char* what;
        unsigned alpha, colours; // as pattern() takes them
        int first, rows;
        int colour_type;
    };
    const band_case cases[] = {
        {"a middle band, opaque", 255, 0, 17, 40, 2},
        {"the last row, translucent: its 184 colours make a palette", 0, 0, 67, 1, 3},
        {"the first two rows, translucent", 0, 0, 0, 2, 6},
        {"a middle band of a few colours", 255, 7, 17, 40, 3},
        {"every row", 0, 0, 0, 68, 6},
    };
    for (const band_case& c : cases) {
        for (unsigned seed = 0; seed < 2; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", frame " + std::to_string(seed));
            const picture p = pattern(184, 68, c.alpha, seed, c.colours);
            std::vector<unsigned char> png;
            ASSERT_TRUE(norv_pd::encode_png_rows(p, c.first, c.rows, 1, png));
            int width = 0, height = 0;
            std::vector<unsigned char> rgba;
            ASSERT_TRUE(decode(png, width, height, rgba));
            EXPECT_EQ(png[25], c.colour_type) << "the IHDR colour type";
            ASSERT_EQ(width, 184);
            ASSERT_EQ(height, c.rows);
            const size_t first_pixel = static_cast<size_t>(c.first) * 184;
            for (size_t i = 0; i < rgba.size() / 4; ++i) {
                unsigned char want[4];
                expected_rgba(p.pixels[first_pixel + i], want);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(rgba[4 * i + k], want[k]) << "pixel " << i << " channel " << k;
            }
        }
    }
}

// A picture whose scanlines hold the runs the run encoder must split and join: rows of one
// colour (runs far past the longest match of 258 bytes, across rows and filter bytes), runs of
// exactly 2, 3 and 4, bytes above 143 (the literals of 9 bits), and a row of all different bytes.
picture runs_pattern(int width, int height, unsigned alpha) {
    picture p = pattern(width, height, alpha, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& px = p.pixels[static_cast<size_t>(y * width + x)];
            switch (y % 4) {
            case 0:
                px = colour(0xf0f0f0, alpha);
                break; // one colour, bytes above 143
            case 1:
                px = colour(static_cast<unsigned>(x / (2 + x % 3)), alpha);
                break; // short runs
            case 2:
                break; // the pattern: little repeats
            case 3:
                px = colour(x < width / 2 ? 0 : 0xffffff, alpha);
                break; // two long runs
            }
        }
    return p;
}

TEST(PdPngMemory, FramesDeflatedAsRunsDecodeToThePixelsPainted) {
    struct runs_case {
        const char* what;
        picture p;
        int first, rows;
    };
    const runs_case cases[] = {
        {"an opaque box of runs", runs_pattern(184, 68, 255), 0, 68},
        {"a translucent box of runs", runs_pattern(184, 68, 0), 0, 68},
        {"a band of it", runs_pattern(184, 68, 255), 5, 7},
        {"one pixel", runs_pattern(1, 1, 255), 0, 1},
        {"rows wider than the longest match", runs_pattern(1000, 9, 255), 0, 9},
        {"nearly every pixel its own colour", pattern(184, 68, 255, 1), 0, 68},
        {"a few colours", pattern(184, 68, 0, 1, 5), 0, 68},
        {"one colour", pattern(184, 68, 255, 0, 1), 0, 68},
    };
    for (const runs_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> png;
        ASSERT_TRUE(norv_pd::encode_png_rows_by_runs(c.p, c.first, c.rows, png));
        int width = 0, height = 0;
        std::vector<unsigned char> rgba;
        ASSERT_TRUE(decode(png, width, height, rgba));
        ASSERT_EQ(width, c.p.width);
        ASSERT_EQ(height, c.rows);
        const size_t first_pixel = static_cast<size_t>(c.first) * static_cast<size_t>(c.p.width);
        for (size_t i = 0; i < rgba.size() / 4; ++i) {
            unsigned char want[4];
            expected_rgba(c.p.pixels[first_pixel + i], want);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(rgba[4 * i + k], want[k]) << "pixel " << i << " channel " << k;
        }
    }
    // Runs are what it is for: a flat picture shrinks to a few bytes a row.
    std::vector<unsigned char> flat;
    ASSERT_TRUE(norv_pd::encode_png_rows_by_runs(pattern(184, 68, 255, 0, 1), 0, 68, flat));
    EXPECT_LT(flat.size(), 68u * 8u);
    // And it refuses what the zlib encoder refuses.
    std::vector<unsigned char> none{1, 2, 3};
    EXPECT_FALSE(norv_pd::encode_png_rows_by_runs(pattern(8, 6, 255, 0), 5, 2, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(norv_pd::encode_png_rows_by_runs(picture{}, 0, 1, none));
}

TEST(PdPngMemory, ABandOutsideThePictureGivesNoBytes) {
    const picture p = pattern(8, 6, 255, 0);
    const std::pair<int, int> bands[] = {{-1, 2}, {0, 0}, {2, -1}, {6, 1}, {5, 2}, {0, 7}};
    for (const auto& [first, rows] : bands) {
        SCOPED_TRACE("rows " + std::to_string(first) + " + " + std::to_string(rows));
        std::vector<unsigned char> png{1, 2, 3};
        EXPECT_FALSE(norv_pd::encode_png_rows(p, first, rows, 1, png));
        EXPECT_TRUE(png.empty());
    }
}

TEST(PdPngMemory, ABadPictureOrLevelGivesNoBytes) {
    picture empty;
    picture short_pixels = pattern(4, 4, 255, 0);
    short_pixels.pixels.pop_back();
    picture fine = pattern(4, 4, 255, 0);
    struct bad_case {
        const char* what;
        const picture* p;
        int level;
    } cases[] = {{"an empty picture", &empty, 1},
                 {"fewer pixels than its size", &short_pixels, 1},
                 {"a level below 0", &fine, -1},
                 {"a level above 9", &fine, 10}};
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> png{1, 2, 3};
        EXPECT_FALSE(norv_pd::encode_png(*c.p, c.level, png));
        EXPECT_TRUE(png.empty());
    }
}

TEST(PdPngMemory, Base64IsStandardWithPadding) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
    for (const auto& [in, out] : cases) {
        std::vector<unsigned char> bytes(in.begin(), in.end());
        EXPECT_EQ(norv_pd::base64(bytes), out);
        std::string appended = "x ";
        norv_pd::append_base64(bytes, appended);
        EXPECT_EQ(appended, "x " + out);
    }
}

} // namespace
