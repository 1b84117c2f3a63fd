// write_png: what it writes reads back, failures say where and why and leave no file behind.
#include "zelk/runtime/zelk.h"

#include <cairo.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Writes a small picture into a folder of the test's own, then checks the file and also what else
// lies beside it, so a leftover temporary file fails a test as surely as a wrong pixel. The six
// pixels are premultiplied ARGB and include full transparency and a half-transparent red,
// 0x80800000, whose red equals its alpha. WritePng empties the folder before each test and removes
// it afterwards; WritePngFails runs one check over several paths that cannot be written.
zelk::image test_picture() {
    zelk::image picture;
    picture.width = 3;
    picture.height = 2;
    picture.pixels = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0x00000000u, 0x80800000u, 0xffffffffu};
    return picture;
}

class WritePng : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name contains a slash, so this can be a nested path;
        // create_directories makes the levels between.
        folder = fs::path(::testing::TempDir()) /
                 ("zelk-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left, as the tests count the files here.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Does not look into subfolders, and the order of the names is unspecified; the callers expect
    // at most one file, so neither matters to them.
    std::vector<std::string> files_in(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path folder;
};

TEST_F(WritePng, WhatIsWrittenReadsBack) {
    fs::path path = folder / "picture.png";
    std::string error = "untouched";
    ASSERT_TRUE(zelk::write_png(test_picture(), path.string(), &error));
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"picture.png"});

    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(read), 3);
    ASSERT_EQ(cairo_image_surface_get_height(read), 2);
    const unsigned char* data = cairo_image_surface_get_data(read);
    int stride = cairo_image_surface_get_stride(read);
    zelk::image expected = test_picture();
    // The stride is in bytes and may exceed 3 * 4, so each row is found by its byte offset and
    // only then indexed by pixel.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(data + y * stride)[x], expected.at(x, y)) << x << "," << y;
    // Comes last because `data` points into the surface's own memory.
    cairo_surface_destroy(read);
}

TEST_F(WritePng, AnExistingFileIsReplacedWhole) {
    fs::path path = folder / "picture.png";
    // The stream is a temporary, closed at the end of this statement, so the old text is in the
    // file before the write.
    std::ofstream(path) << "an old file that is much longer than nothing at all";
    ASSERT_TRUE(zelk::write_png(test_picture(), path.string(), nullptr));
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    EXPECT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(read);
    EXPECT_EQ(files_in(folder).size(), 1u);
}

struct unwritable {
    const char* name;
    // May also prepare the obstacle, such as a plain file where a folder is needed, so it must run
    // before the write.
    std::string (*path)(const fs::path& folder); // made inside the test's folder
};

// A case prints as its name and values: GoogleTest would dump its bytes, pointers and all, into
// the test's listed name, which would then change with every link.
void PrintTo(const unwritable& c, std::ostream* out) { *out << c.name; }

class WritePngFails : public WritePng, public ::testing::WithParamInterface<unwritable> {};

TEST_P(WritePngFails, LeavesNothingAndSaysWhereAndWhy) {
    std::string path = GetParam().path(folder);
    std::string error;
    EXPECT_FALSE(zelk::write_png(test_picture(), path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_GT(error.size(), path.size() + 10) << error; // a reason follows the path
    // Recursive, since one target is itself a folder and a temporary file could lie inside it.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WritePngFails,
    ::testing::Values(unwritable{"MissingFolder",
                                 [](const fs::path& f) { return (f / "no such folder" / "p.png").string(); }},
                      unwritable{"FolderIsAFile",
                                 [](const fs::path& f) {
                                     std::ofstream(f / "plain") << "x";
                                     return (f / "plain" / "p.png").string();
                                 }},
                      // The temporary file is written, then cannot be renamed over a folder: it must go.
                      unwritable{"TargetIsAFolder",
                                 [](const fs::path& f) {
                                     fs::create_directories(f / "taken" / "inside");
                                     return (f / "taken").string();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WritePng, AnEmptyOrInconsistentPictureIsRefused) {
    std::string error;
    EXPECT_FALSE(zelk::write_png(zelk::image{}, (folder / "empty.png").string(), &error));
    EXPECT_FALSE(error.empty());
    zelk::image broken = test_picture();
    // Leaves 5 pixels for a size of 3 by 2, which needs 6.
    broken.pixels.pop_back();
    EXPECT_FALSE(zelk::write_png(broken, (folder / "broken.png").string(), &error));
    EXPECT_TRUE(files_in(folder).empty());
}

} // namespace
