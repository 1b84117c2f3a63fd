// Host paths: lookups by name and type, folder creation, dates, and the two-stage error rule.
#include "framework/errors.h"
#include "framework/path.h"
#include "tests/support/temp_tree.h"
#include "zelk/runtime/zelk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using quaddle::mirt::class_registered;
using quaddle::mirt::path;
using filetype = quaddle::mirt::path::filetype;

// Sets the process-wide registration flag for one test and puts it back.
class registration_stage {
public:
    // The old value is read in the initialiser list, before the body overwrites it. Scopes may
    // nest if they end in reverse order: a local stage set to true restores the false of the
    // fixture's stage_, which in turn restores what was there before the test.
    explicit registration_stage(bool registered) : before_{class_registered.load()} {
        class_registered.store(registered);
    }
    ~registration_stage() { class_registered.store(before_); }

private:
    bool before_;
};

// Asks the host directly for a folder's id, so that tests can compare path::id() with a value path
// itself did not supply. A failed conversion is recorded as a test failure, but the test goes on.
uint16_t host_folder_id(const fs::path& folder) {
    uint16_t id = 0;
    EXPECT_EQ(host_path_from_pathname(folder.c_str(), &id), 0);
    return id;
}

// One search folder for the whole suite: the host's search path only ever grows.
class PathTest : public testing::Test {
protected:
    // PathFailure inherits this function, so googletest runs it again for that suite, with a new
    // tree and one more folder added to the search path.
    static void SetUpTestSuite() {
        s_tree = new temp_tree;
        s_tree->folder("search/sub");
        s_tree->file("search/notes.txt");
        s_tree->file("search/thing.so");
        s_tree->file("search/tone.wav");
        zelk::add_search_path((*s_tree / "search").string());
    }
    static void TearDownTestSuite() {
        // The static pointer is shared with the derived suite, so it is cleared here and set again
        // when the next suite starts.
        delete s_tree;
        s_tree = nullptr;
    }

    static const temp_tree& tree() { return *s_tree; }

    // googletest builds a new fixture for each test, so the flag is false from before the test
    // body until after it, whatever the previous test did.
    registration_stage stage_{false}; // lookups run before registration unless a test says so

private:
    inline static temp_tree* s_tree = nullptr;
};

TEST_F(PathTest, FindsAFileInTheSearchPath) {
    const path p{"notes.txt"};
    EXPECT_NE(p.id(), 0);
    EXPECT_FALSE(p.is_folder());
    EXPECT_EQ(p.name(), "notes.txt");
    EXPECT_EQ(p.type_code(), HOST_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(p.absolute(), (tree() / "search/notes.txt").string());

    // The time is set after p was built, so the expected date must come from the file at the time
    // of the call, not from construction.
    temp_tree::set_time(tree() / "search/notes.txt", 1'600'000'000);
    EXPECT_EQ(p.date_modified(), 1'600'000'000u);
}

TEST_F(PathTest, AFolderFoundAsAnyFileIsAFolderNamedByItsOwnId) {
    const path p{"sub"};
    EXPECT_TRUE(p.is_folder());
    // Unlike a file, a folder leaves the name field empty: its id stands for the folder itself,
    // not for the folder around it.
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.type_code(), path::folder_code);
    EXPECT_EQ(p.id(), host_folder_id(tree() / "search/sub"));
    EXPECT_EQ(p.absolute(), (tree() / "search/sub").string());

    temp_tree::set_time(tree() / "search/sub", 1'500'000'000);
    EXPECT_EQ(p.date_modified(), 1'500'000'000u);
}

TEST_F(PathTest, TypeSelectorsChooseWhatIsFound) {
    // The name is given without an extension. The external type leads to thing.so, and the audio
    // type below leads from "tone" to tone.wav.
    const path library{"thing", filetype::external};
    EXPECT_EQ(library.name(), "thing.so");
    EXPECT_EQ(library.absolute(), (tree() / "search/thing.so").string());

    const path audio{"tone", filetype::audio};
    EXPECT_EQ(audio.type_code(), HOST_FOURCC('W', 'A', 'V', 'E'));

    testing::internal::CaptureStderr();
    // Something called "thing" does exist, but only as a library, so the patcher selector must not
    // accept it and the id stays 0.
    const path not_a_patcher{"thing", filetype::patcher};
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file not found\n");
    EXPECT_EQ(not_a_patcher.id(), 0);
}

TEST_F(PathTest, CreatesAMissingFolderInsideItsParent) {
    const fs::path made = tree() / "made";
    testing::internal::CaptureStderr();
    const path p{made.string(), filetype::folder, true};
    // The folder is absent at first, yet a successful creation must not leave a "file not found"
    // behind from looking for it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(p.is_folder());
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.id(), host_folder_id(made));
    EXPECT_EQ(p.absolute(), made.string());

    // Found the second time, with the same answers.
    const path again{made.string(), filetype::folder, true};
    EXPECT_EQ(again.id(), p.id());
    EXPECT_EQ(again.absolute(), made.string());
}

TEST_F(PathTest, CutsOverlongNamesSilentlyAt2047Characters) {
    testing::internal::CaptureStderr();
    const path p{std::string(3000, 'n')};
    // The whole captured text is compared, so a separate message about the cut would fail here. Of
    // the 3000 characters 2047 remain, and the cut name is kept although the lookup fails.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file not found\n");
    EXPECT_EQ(p.name(), std::string(2047, 'n'));
}

// One row describes a single constructor call. The test makes that call twice, once for each
// stage, and expects the same error text both times.
struct failure_case {
    const char* label;
    std::string name;
    filetype type;
    bool create;
    const char* error;
    std::string name_after; // the name field once the constructor has run

    // googletest finds this by argument lookup and shows the label instead of the raw bytes of the
    // struct.
    friend void PrintTo(const failure_case& c, std::ostream* out) { *out << c.label; }
};

class PathFailure : public PathTest, public testing::WithParamInterface<failure_case> {};

TEST_P(PathFailure, GoesToStderrBeforeRegistrationAndThrowsAfter) {
    const failure_case& c = GetParam();

    testing::internal::CaptureStderr();
    const path p{c.name, c.type, c.create};
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.error) + "\n");
    EXPECT_EQ(p.id(), 0);
    EXPECT_EQ(p.name(), c.name_after);

    // Must come after the first construction, which relies on the fixture's false. From here to
    // the end of the body, errors are thrown.
    const registration_stage registered{true};
    try {
        const path raised{c.name, c.type, c.create};
        // Reached only when the constructor returns normally; without it, a missing exception
        // would let the test pass.
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
}

// The tests create no folder of this name, so a path below it has no parent and creating its last
// part must fail.
std::string outside_search(const std::string& relative) {
    return (fs::temp_directory_path() / "mirt-files-never-made" / relative).string();
}

// The two filetype::any rows keep the requested name after the failure, while the two folder rows
// end with an empty one. The labels become part of the test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathFailure,
    testing::Values(failure_case{"missing", "missing.txt", filetype::any, false, "file not found", "missing.txt"},
                    failure_case{"file_create", "missing.txt", filetype::any, true,
                                 "can only create folders, not files", "missing.txt"},
                    failure_case{"no_slash", "plainname", filetype::folder, true, "no folder name provided", ""},
                    failure_case{"no_parent", outside_search("deeper"), filetype::folder, true,
                                 "error trying to create folder", ""}),
    [](const testing::TestParamInfo<failure_case>& info) { return info.param.label; });

TEST_F(PathTest, AZeroDateIsAFailure) {
    const fs::path epoch = tree().file("search/epoch.txt");
    // Zero is also what date_modified() returns on failure, so a file dated exactly at the epoch
    // cannot be told from an error.
    temp_tree::set_time(epoch, 0);
    const path p{"epoch.txt"};

    testing::internal::CaptureStderr();
    EXPECT_EQ(p.date_modified(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to get date modified\n");

    const registration_stage registered{true};
    // p was built before registration and still throws now: the flag is consulted when the error
    // occurs, not when the path is made.
    EXPECT_THROW((void)p.date_modified(), std::runtime_error);
}

} // namespace
