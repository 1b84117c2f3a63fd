// Files: lookup by name and type in the search path, folder ids, folder creation, dates.
#include "tests/runtime/fixture.h"
#include "tests/support/temp_tree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The rows below expect these type codes back: fold for a directory, WAVE for a .wav file, ZEXT
// for a .so and TEXT for a .txt.
constexpr uint32_t fold = HOST_FOURCC('f', 'o', 'l', 'd');
constexpr uint32_t wave = HOST_FOURCC('W', 'A', 'V', 'E');
constexpr uint32_t library = HOST_FOURCC('Z', 'E', 'X', 'T');
constexpr uint32_t text = HOST_FOURCC('T', 'E', 'X', 'T');

// root/ a.wav  sub/b.so  sub/notes.txt  folder/   and, outside the search path, other/x.wav
class Files : public runtime_test {
protected:
    // Only root joins the search path, so other/x.wav exists on disk but can be reached only by an
    // absolute name. The folders are made before root is added, because adding something that is
    // not a folder is refused with a console error.
    void SetUp() override {
        runtime_test::SetUp();
        root = base / "root";
        fs::create_directories(root / "sub");
        fs::create_directories(root / "folder");
        fs::create_directories(base / "other");
        // Each file holds the single byte "x", so the types the tests expect can come only from
        // the name, not from the contents.
        for (fs::path p : {root / "a.wav", root / "sub" / "b.so", root / "sub" / "notes.txt", base / "other" / "x.wav"})
            std::ofstream(p) << "x";
        zelk::add_search_path(root.string());
    }
    // Turns a folder id and a name back into a full path; an empty name gives the folder itself.
    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    std::string absolute(uint16_t id, const char* name) {
        char out[HOST_PATH_MAX];
        EXPECT_EQ(host_path_to_absolute(id, name, out), 0);
        return out;
    }
    // Declared before base because members are initialised in declaration order and base is read
    // from scratch. root stays empty until SetUp fills it.
    temp_tree scratch;
    fs::path base = scratch.root(), root;
};

TEST_F(Files, NamesAreFoundByTypeInsideTheSearchFolders) {
    uint32_t audio[] = {wave};
    uint32_t libraries[HOST_TYPELIST_MAX];
    int16_t library_count = 0;
    host_typelist_make(libraries, 2, &library_count);
    ASSERT_EQ(library_count, 1);
    EXPECT_EQ(libraries[0], library);
    struct row {
        const char* name;
        const uint32_t* types;
        int16_t count;
        bool found;
        const char* found_name;
        uint32_t type;
        const char* folder; // relative to root
    };
    const row rows[] = {
        {"a.wav", nullptr, 0, true, "a.wav", wave, ""},
        {"a", audio, 1, true, "a.wav", wave, ""}, // the extension the type implies
        {"sub/b", libraries, library_count, true, "b.so", library, "sub"},
        {"sub/notes.txt", nullptr, 0, true, "notes.txt", text, "sub"},
        {"folder", nullptr, 0, true, "folder", fold, ""},
        {"folder", audio, 1, false, "", 0, ""}, // a folder is no audio file
        {"a", nullptr, 0, false, "", 0, ""},
        {"../other/x.wav", nullptr, 0, false, "", 0, ""}, // never out of the search folders
        {"sub/../../other/x.wav", nullptr, 0, false, "", 0, ""},
        {"missing.wav", nullptr, 0, false, "", 0, ""},
    };
    // The lookup rewrites the name it is given, so each row is copied into a buffer first: "sub/b"
    // goes in, "b.so" comes out, and id then names root/sub.
    for (const row& r : rows) {
        char name[HOST_PATH_MAX];
        std::snprintf(name, sizeof name, "%s", r.name);
        uint16_t id = 0;
        uint32_t type = 0;
        int16_t result = host_locate_file(name, &id, &type, r.types, r.count);
        EXPECT_EQ(result == 0, r.found) << r.name;
        // A miss has to leave id at 0, which host_path_to_absolute refuses as a folder, so a
        // failed lookup cannot be taken for a real place.
        if (!r.found) {
            EXPECT_EQ(id, 0) << r.name;
            continue;
        }
        EXPECT_STREQ(name, r.found_name) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        // Joining an empty path with / would add a trailing separator, so rows found directly in
        // root compare with root itself.
        EXPECT_EQ(absolute(id, ""), *r.folder ? (root / r.folder).string() : root.string()) << r.name;
    }
}

// The same file that "../other/x.wav" may not reach is found by its full path. The result is split
// into a folder id and a bare name, and joining the two gives the original path again.
TEST_F(Files, AnAbsoluteNameIsLookedUpWhereItSays) {
    std::string path = (base / "other" / "x.wav").string();
    char name[HOST_PATH_MAX];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    uint16_t id = 0;
    uint32_t type = 0;
    ASSERT_EQ(host_locate_file(name, &id, &type, nullptr, 0), 0);
    EXPECT_STREQ(name, "x.wav");
    EXPECT_EQ(type, wave);
    EXPECT_EQ(absolute(id, "x.wav"), path);
}

TEST_F(Files, FoldersGetIdsAndCanBeCreated) {
    uint16_t root_id = 0;
    ASSERT_EQ(host_path_from_pathname(root.string().c_str(), &root_id), 0);
    EXPECT_NE(root_id, 0);
    uint16_t same = 0;
    // A trailing slash makes no second id: both spellings name one folder.
    ASSERT_EQ(host_path_from_pathname((root.string() + "/").c_str(), &same), 0);
    EXPECT_EQ(same, root_id);

    uint16_t docs = 0;
    ASSERT_EQ(host_path_create_folder(root_id, "docs", &docs), 0);
    EXPECT_TRUE(fs::is_directory(root / "docs"));
    EXPECT_EQ(absolute(docs, ""), (root / "docs").string());
    uint16_t again = 0;
    EXPECT_EQ(host_path_create_folder(root_id, "docs", &again), 0); // already there: that folder
    EXPECT_EQ(again, docs);
    // A new folder's name must be a single plain component, so empty, dot and nested names all
    // fail.
    for (const char* bad : {"", "..", ".", "a/b"}) EXPECT_NE(host_path_create_folder(root_id, bad, &again), 0) << bad;
    EXPECT_NE(host_path_create_folder(root_id, "a.wav", &again), 0); // a file is in the way
    EXPECT_NE(host_path_create_folder(60000, "x", &again), 0);

    uint16_t sub = 0;
    ASSERT_EQ(host_path_get(root_id, "sub", &sub), 0);
    EXPECT_EQ(absolute(sub, "b.so"), (root / "sub" / "b.so").string());
    uint16_t itself = 0;
    // Here an empty name means the folder itself, although host_path_create_folder refuses one.
    ASSERT_EQ(host_path_get(root_id, "", &itself), 0);
    EXPECT_EQ(itself, root_id);
    // From here on itself is only a place for output; what counts is that a missing name, a file
    // and a step upwards all fail.
    EXPECT_NE(host_path_get(root_id, "nope", &itself), 0);
    EXPECT_NE(host_path_get(root_id, "a.wav", &itself), 0);
    EXPECT_NE(host_path_get(root_id, "..", &itself), 0);
    EXPECT_NE(host_path_from_pathname((root / "a.wav").string().c_str(), &itself), 0);
    char out[HOST_PATH_MAX];
    EXPECT_NE(host_path_to_absolute(root_id, "../other", out), 0);
    EXPECT_NE(host_path_to_absolute(0, "", out), 0);
}

TEST_F(Files, PathsConformToTheHostsForm) {
    struct row {
        const char* source;
        int16_t type;
        host_err result;
        const char* out;
    };
    const row rows[] = {
        {"/a//b/./c/", 1, 0, "/a/b/c"},
        {"/a/b/../c", 1, 0, "/a/c"},
        {"docs", 1, 1, ""}, // a relative name has no absolute form
        {"a\\b", 0, 0, "a/b"},
        {"x", 7, 1, ""},
    };
    // The buffer starts as "unchanged" so that the refused rows prove it was emptied, not just
    // left alone. In "/a/b/../c" the ".." takes b away, which leaves "/a/c".
    for (const row& r : rows) {
        char out[HOST_PATH_MAX] = "unchanged";
        EXPECT_EQ(host_path_conform(r.source, out, 0, r.type), r.result) << r.source;
        EXPECT_STREQ(out, r.out) << r.source;
    }
}

TEST_F(Files, ModificationDatesAreSecondsSinceTheEpoch) {
    uint16_t root_id = 0;
    ASSERT_EQ(host_path_from_pathname(root.string().c_str(), &root_id), 0);
    // none starts at 7 so that the 0 expected after the failed call must have been written by it.
    uint64_t file_date = 0, folder_date = 0, none = 7;
    ASSERT_EQ(host_path_file_moddate("a.wav", root_id, &file_date), 0);
    ASSERT_EQ(host_path_moddate(root_id, &folder_date), 0);
    uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // now is read after the files were made, so their date cannot be much later; one second is
    // allowed for rounding. The lower bound of an hour catches a date counted from another epoch.
    EXPECT_LE(file_date, now + 1);
    EXPECT_GT(file_date + 3600, now);
    EXPECT_GT(folder_date, 0u);
    EXPECT_NE(host_path_file_moddate("missing.wav", root_id, &none), 0);
    EXPECT_EQ(none, 0u);
}

TEST_F(Files, TheSearchPathTakesFoldersOnceAndRefusesOthers) {
    // SetUp has already added root, so this is the second time, and the path must still list it
    // once.
    zelk::add_search_path(root.string());
    auto path = zelk::search_path();
    EXPECT_EQ(std::count(path.begin(), path.end(), root.string()), 1);
    zelk::add_search_path((root / "a.wav").string());
    EXPECT_TRUE(probe::console_has_error("is not a folder"));
    // Without a list to fill, the count is still written: it goes from 5 to 0.
    int16_t count = 5;
    host_typelist_make(nullptr, 1, &count);
    EXPECT_EQ(count, 0);
}

} // namespace
