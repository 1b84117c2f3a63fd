#include "zelk/cli/staged_output.h"
#include "zelk/cli/usage_error.h"
#include "zelk/cli/webp_animation.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zelk::cli {
namespace {

using testing::temp_folder;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(StagedFile, AppearsOnlyOnCommit) {
    temp_folder folder;
    {
        staged_file file(folder / "out.png");
        file.write(bytes_of("picture"));
        EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
        file.commit();
    }
    EXPECT_EQ(read_all(folder / "out.png"), "picture");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
}

TEST(StagedFile, LeavesNothingWithoutCommit) {
    temp_folder folder;
    {
        staged_file file(folder / "out.png");
        file.write(bytes_of("half"));
    }
    EXPECT_TRUE(folder.entries().empty());
}

TEST(StagedFile, ReplacesAnOldFileWhole) {
    temp_folder folder;
    std::ofstream(folder / "out.png") << "old";
    staged_file file(folder / "out.png");
    file.write(bytes_of("new"));
    EXPECT_EQ(read_all(folder / "out.png"), "old");
    file.commit();
    EXPECT_EQ(read_all(folder / "out.png"), "new");
}

TEST(StagedFile, RefusesPlacesItCannotWrite) {
    temp_folder folder;
    std::ofstream(folder / "plain") << "x";
    std::filesystem::create_directory(folder / "sub");
    struct bad_case {
        std::string path;
        const char* reason;
    };
    const bad_case cases[] = {
        {folder / "missing/out.png", "No such file or directory"},
        {folder / "plain/out.png", "Not a directory"},
        {folder / "sub", "Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            staged_file file(c.path);
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const usage_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot write '" + c.path + "': " + c.reason);
        }
    }
}

TEST(StagedFrames, CommitMovesEveryFrameIntoTheFolder) {
    temp_folder folder;
    {
        staged_frames frames(folder / "frames");
        for (int i = 0; i < 3; ++i) std::ofstream(frames.temp_path_for(i)) << i;
        EXPECT_FALSE(std::filesystem::exists(folder / "frames/frame-00000.png"));
        frames.commit();
    }
    auto names = folder.entries("frames");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png"}));
    EXPECT_EQ(read_all(folder / "frames/frame-00002.png"), "2");
}

TEST(StagedFrames, AbandonedFramesLeaveNoTrace) {
    temp_folder folder;
    std::filesystem::create_directory(folder / "existing");
    std::ofstream(folder / "existing/keep.txt") << "mine";
    {
        staged_frames made(folder / "made");
        std::ofstream(made.temp_path_for(0)) << 0;
        staged_frames existing(folder / "existing");
        std::ofstream(existing.temp_path_for(0)) << 0;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "made")); // zelk made it, so zelk removes it
    EXPECT_EQ(folder.entries("existing"), std::vector<std::string>{"keep.txt"});
}

TEST(StagedFrames, RefusesAFileOrAMissingParent) {
    temp_folder folder;
    std::ofstream(folder / "plain") << "x";
    EXPECT_THROW(staged_frames(folder / "plain"), usage_error);
    EXPECT_THROW(staged_frames(folder / "no/such"), usage_error);
}

TEST(WebpAnimation, Unpremultiply) {
    struct pixel_case {
        uint32_t premultiplied, straight;
    };
    for (auto c : {pixel_case{0x00000000, 0x00000000}, pixel_case{0xff123456, 0xff123456},
                   pixel_case{0x80400000, 0x80800000}, pixel_case{0x00ffffff, 0x00000000},
                   pixel_case{0x40404040, 0x40ffffff}}) {
        EXPECT_EQ(unpremultiply(c.premultiplied), c.straight) << std::hex << c.premultiplied;
    }
}

TEST(WebpAnimation, MakesALoopingAnimatedWebp) {
    webp_animation animation;
    std::vector<uint32_t> pixels(8 * 4, 0xff000000);
    for (int frame = 0; frame < 3; ++frame) {
        pixels[static_cast<size_t>(frame)] = 0xffffffff; // each frame differs, so none is merged
        animation.add({8, 4, pixels.data()}, frame * 40);
    }
    std::vector<uint8_t> file = animation.finish(120);
    std::string text(file.begin(), file.end());
    ASSERT_GT(text.size(), 30u);
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    EXPECT_EQ(text.substr(8, 4), "WEBP");
    EXPECT_NE(text.find("ANIM"), std::string::npos);
    EXPECT_NE(text.find("ANMF"), std::string::npos);
}

TEST(WebpAnimation, RefusesFramesOfAnotherSize) {
    webp_animation animation;
    std::vector<uint32_t> pixels(16, 0xff000000);
    animation.add({4, 4, pixels.data()}, 0);
    EXPECT_THROW(animation.add({2, 8, pixels.data()}, 40), usage_error);
    EXPECT_THROW(webp_animation().finish(0), usage_error);
}

} // namespace
} // namespace zelk::cli
