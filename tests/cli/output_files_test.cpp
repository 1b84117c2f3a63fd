/*
 * Runs the output classes against real files in a temporary folder. A staged_file or staged_frames
 * collects its data beside the target, and commit() puts it in place; destroying one that was not
 * committed removes what it staged. commit_together does this for several outputs as one step, so
 * a failure in one has to bring the others back. Many checks therefore come after an inner scope
 * has closed, when the destructors have run. The last tests cover webp_animation, which works in
 * memory.
 */
#include "temp_folder.h"
#include "zelk/cli/run/staged_output.h"
#include "zelk/cli/run/webp_animation.h"
#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace zelk::cli {
namespace {

using testing::temp_folder;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The span borrows the text. For a literal, the temporary string lives to the end of the calling
// statement, long enough for the write() it is passed to but no longer.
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
    // The listing would also show a staging file left behind next to the target.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
}

TEST(StagedFile, LeavesNothingWithoutCommit) {
    temp_folder folder;
    {
        staged_file file(folder / "out.png");
        file.write(bytes_of("half"));
    }
    // The target is missing and the staging file is gone too: the destructor alone cleans up.
    EXPECT_TRUE(folder.entries().empty());
}

TEST(StagedFile, ReplacesAnOldFileWhole) {
    temp_folder folder;
    std::ofstream(folder / "out.png") << "old";
    staged_file file(folder / "out.png");
    file.write(bytes_of("new"));
    // Until the commit a reader still finds the old content complete, neither emptied nor half
    // written.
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
        std::string reason;
    };
    // The refusal comes from the constructor, before anything is rendered or written: a parent
    // that is missing, a parent that is a file, and a target that is a folder.
    const bad_case cases[] = {
        {folder / "missing/out.png", "there is no folder '" + folder / "missing" + "'"},
        {folder / "plain/out.png", "Not a directory"},
        {folder / "sub", "Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            staged_file file(c.path);
            // Reached only when the constructor did not throw; without this line an accepted path
            // would pass unnoticed.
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
        // Frames are written by path, not through write(): the caller asks where frame i goes and
        // creates that file itself.
        for (int i = 0; i < 3; ++i) std::ofstream(frames.temp_path_for(i)) << i;
        EXPECT_FALSE(std::filesystem::exists(folder / "frames/frame-00000.png"));
        frames.commit();
    }
    auto names = folder.entries("frames");
    // Sorted so that the comparison does not depend on the order in which the folder is listed.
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
    // A folder that was there before stays, with the user's file and without the abandoned frame.
    EXPECT_EQ(folder.entries("existing"), std::vector<std::string>{"keep.txt"});
}

TEST(StagedFrames, RefusesAFileOrAMissingParent) {
    temp_folder folder;
    std::ofstream(folder / "plain") << "x";
    EXPECT_THROW(staged_frames(folder / "plain"), usage_error);
    // Here the parent "no" is missing too. The tests above show that the last folder of the path
    // is made when needed; this one shows that its parents are not.
    EXPECT_THROW(staged_frames(folder / "no/such"), usage_error);
}

// Places where an output must never go: renaming over them would turn a device, a pipe or a
// link into a plain file. Refused when the output is made, and again at commit time for a
// target that became one while the render ran.
TEST(StagedFile, RefusesToReplaceWhatIsNotARegularFile) {
    temp_folder folder;
    std::ofstream(folder / "real.png") << "kept";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/proc/self/fd/1", folder / "stdout-link");
    // Even a link to a regular file is refused: what counts is the link itself, since a rename
    // would replace it and leave real.png as it was.
    std::filesystem::create_symlink(folder / "real.png", folder / "file-link");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"fifo", "it is a FIFO; zelk replaces only regular files"},
        {"stdout-link", "it is a symbolic link; zelk replaces only regular files"},
        {"file-link", "it is a symbolic link; zelk replaces only regular files"},
    };
    // A device node of our own, where the system lets us make one (root, outside some containers).
    if (::mknod((folder / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        // Added only if mknod worked; without the right to make devices the other three cases
        // still run.
        cases.push_back({"null", "it is a device; zelk replaces only regular files"});
    }
    for (const auto& [name, reason] : cases) {
        std::string path = folder / name;
        try {
            staged_file file(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const usage_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot write '" + path + "': " + reason);
        }
        // Made a FIFO only after the output was staged.
        std::string later = folder / ("later-" + name);
        // Nothing exists at this path yet, so the constructor accepts it. The rename below then
        // puts the FIFO, link or device there, and the commit has to look again.
        staged_file file(later);
        std::filesystem::rename(path, later);
        EXPECT_THROW(file.commit(), usage_error) << name;
        // symlink_status looks at the link itself. Following file-link would report the regular
        // file behind it, and the check would fail although the link was left alone.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(later))) << name;
        std::filesystem::rename(later, path);
    }
    // Nothing was written through file-link either.
    EXPECT_EQ(read_all(folder / "real.png"), "kept");
}

TEST(StagedFile, KeepsThePermissionsOfTheFileItReplaces) {
    temp_folder folder;
    std::ofstream(folder / "private.png") << "old";
    // Read and write for the owner alone, narrower than the 0644 a new file gets under the common
    // umask of 022. The staged file is a new one, so the old mode has to be carried over to it.
    std::filesystem::permissions(folder / "private.png",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        staged_file file(folder / "private.png");
        file.write(bytes_of("new"));
        file.commit();
    }
    EXPECT_EQ(read_all(folder / "private.png"), "new");
    EXPECT_EQ(std::filesystem::status(folder / "private.png").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The render's outputs from an earlier run: a picture, three frames, and a file of the user's.
class CommitTogether : public ::testing::Test {
protected:
    // Can run again over its own results: streams truncate the old files, and create_directory
    // accepts a folder that is there. The failure test relies on this, calling it once per case on
    // top of the framework's own call.
    void SetUp() override {
        std::ofstream(folder / "out.png") << "old picture";
        std::filesystem::create_directory(folder / "frames");
        for (int i = 0; i < 3; ++i) std::ofstream(folder / ("frames/" + staged_frames::frame_name(i))) << "old " << i;
        std::ofstream(folder / "frames/notes.txt") << "mine";
    }
    std::vector<std::string> sorted_entries(const std::string& sub = "") const {
        auto names = folder.entries(sub);
        std::sort(names.begin(), names.end());
        return names;
    }
    temp_folder folder;
};

TEST_F(CommitTogether, ReplacesEverythingAndRemovesOnlyStaleFramesOfItsOwnPattern) {
    // Both names look like frames but are not what frame_name() gives: one digit and six digits
    // instead of five. Removing stale frames by a looser pattern would delete them.
    std::ofstream(folder / "frames/frame-7.png") << "not one of zelk's names";
    std::ofstream(folder / "frames/frame-000001.png") << "nor this";
    {
        staged_file png(folder / "out.png");
        png.write(bytes_of("new picture"));
        staged_frames frames(folder / "frames");
        // One frame where the earlier run had three: frame 0 is replaced, and frames 1 and 2 are
        // stale and must go.
        std::ofstream(frames.temp_path_for(0)) << "new 0";
        std::vector<staged_output*> outputs{&png, &frames};
        commit_together(outputs);
    }
    EXPECT_EQ(read_all(folder / "out.png"), "new picture");
    EXPECT_EQ(read_all(folder / "frames/frame-00000.png"), "new 0");
    EXPECT_EQ(sorted_entries("frames"),
              (std::vector<std::string>{"frame-00000.png", "frame-000001.png", "frame-7.png", "notes.txt"}));
    // The parent folder is listed as well, to show that no staging or backup files remain there.
    EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"frames", "out.png"}));
}

TEST_F(CommitTogether, AFailureLeavesEveryTargetAsItWas) {
    struct failure_case {
        const char* what;
        std::function<void(const std::string& frame_1_temp)> spoil; // makes the commit of frame 1 fail
    };
    const failure_case cases[] = {
        // Seen before the first rename.
        {"a folder where frame 1 goes",
         [&](const std::string&) {
             // The name stays in the folder but now belongs to a directory, so the listing checked
             // afterwards is the same for both cases.
             std::filesystem::remove(folder / "frames/frame-00001.png");
             std::filesystem::create_directory(folder / "frames/frame-00001.png");
         }},
        // Seen only when its rename fails, after the picture and frame 0 were replaced.
        {"frame 1 lost before the commit",
         [](const std::string& frame_1_temp) { std::filesystem::remove(frame_1_temp); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        {
            staged_file png(folder / "out.png");
            png.write(bytes_of("new picture"));
            staged_frames frames(folder / "frames");
            std::ofstream(frames.temp_path_for(0)) << "new 0";
            const std::string frame_1_temp = frames.temp_path_for(1);
            std::ofstream(frame_1_temp) << "new 1";
            // Spoiled after everything is staged and just before the commit, so that the failure
            // comes from commit_together and not from a constructor.
            c.spoil(frame_1_temp);
            std::vector<staged_output*> outputs{&png, &frames};
            EXPECT_THROW(commit_together(outputs), usage_error);
        }
        EXPECT_EQ(read_all(folder / "out.png"), "old picture");
        EXPECT_EQ(read_all(folder / "frames/frame-00000.png"), "old 0");
        // Frame 1 is left out of the content checks, because in the first case it is a folder by
        // now.
        EXPECT_EQ(read_all(folder / "frames/frame-00002.png"), "old 2");
        EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"frames", "out.png"}));
        EXPECT_EQ(sorted_entries("frames"),
                  (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png", "notes.txt"}));
        // The first case leaves a folder named frame-00001.png, over which the next SetUp() could
        // not write its old frame.
        std::filesystem::remove_all(folder / "frames");
    }
}

TEST(WebpAnimation, Unpremultiply) {
    struct pixel_case {
        uint32_t premultiplied, straight;
    };
    // Alpha is the top byte, and each colour becomes colour * 255 / alpha, rounded: 0x40 under
    // alpha 0x80 is 64 * 255 / 128 = 127.5, so 0x80. With alpha 0 there is nothing to divide by,
    // and the whole pixel becomes 0.
    for (auto c :
         {pixel_case{0x00000000, 0x00000000}, pixel_case{0xff123456, 0xff123456}, pixel_case{0x80400000, 0x80800000},
          pixel_case{0x00ffffff, 0x00000000}, pixel_case{0x40404040, 0x40ffffff}}) {
        EXPECT_EQ(unpremultiply(c.premultiplied), c.straight) << std::hex << c.premultiplied;
    }
}

TEST(WebpAnimation, MakesALoopingAnimatedWebp) {
    webp_animation animation;
    std::vector<uint32_t> pixels(8 * 4, 0xff000000);
    for (int frame = 0; frame < 3; ++frame) {
        pixels[static_cast<size_t>(frame)] = 0xffffffff; // each frame differs, so none is merged
        // The frames start at 0, 40 and 80, and the 120 given to finish() is where a fourth would
        // start, so the last one has the same 40 as the others.
        animation.add({8, 4, pixels.data()}, frame * 40);
    }
    std::vector<uint8_t> file = animation.finish(120);
    std::string text(file.begin(), file.end());
    // Stops the test on a short file, since substr(8, 4) below throws when the text has fewer than
    // 8 bytes.
    ASSERT_GT(text.size(), 30u);
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    // Bytes 4 to 7 hold the RIFF size, which depends on the encoded frames, so they are passed
    // over. ANIM holds the settings of the whole animation and ANMF a single frame.
    EXPECT_EQ(text.substr(8, 4), "WEBP");
    EXPECT_NE(text.find("ANIM"), std::string::npos);
    EXPECT_NE(text.find("ANMF"), std::string::npos);
}

TEST(WebpAnimation, RefusesFramesOfAnotherSize) {
    webp_animation animation;
    std::vector<uint32_t> pixels(16, 0xff000000);
    animation.add({4, 4, pixels.data()}, 0);
    // 4 by 4 and 2 by 8 are both 16 pixels: a check of the pixel count would let this through, so
    // width and height must be compared.
    EXPECT_THROW(animation.add({2, 8, pixels.data()}, 40), usage_error);
    // An animation without a single frame is refused rather than written as an empty file.
    EXPECT_THROW(webp_animation().finish(0), usage_error);
}

} // namespace
} // namespace zelk::cli
