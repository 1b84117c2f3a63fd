// The class writes its reference page as it registers: in a "docs" folder beside the folder that
// holds the library, only when the page is missing or older than the library.

#include "tests/cli/run_zelk.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace benchscope_test {
namespace {

namespace fs = std::filesystem;
using zelk::cli::testing::run_zelk;
using zelk::cli::testing::temp_folder;

// A file that cannot be opened reads as an empty string and raises no error, so a missing page
// shows up as a failed comparison in the caller.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// googletest builds a new fixture for each test, so a page written or altered by one test does not
// decide what another one sees.
class ReferencePage : public ::testing::Test {
protected:
    void SetUp() override {
        // copy_file does not create parent folders, so "lib" has to exist first. "docs" is left
        // out on purpose: the run has to create it.
        fs::create_directory(folder / "lib");
        fs::copy_file(NORV_BENCHSCOPE_LIBRARY, library);
    }
    zelk::cli::testing::run_result inspect() {
        return run_zelk({"inspect", "--json", "-p", folder / "lib", "norv.benchscope~"});
    }

    // Must stay declared above the two paths: members are initialized in declaration order, and
    // both are built from it.
    temp_folder folder;
    const std::string library = folder / "lib/norv.benchscope~.so";
    const std::string page = folder / "docs/norv.benchscope~.zelkref.xml";
};

TEST_F(ReferencePage, IsWrittenBesideTheLibraryFolderWithTheClassMessagesAndAttributes) {
    const auto first = inspect();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.find("Updating"), std::string::npos) << "standard output carries the JSON alone";
    ASSERT_TRUE(fs::exists(page));

    const std::string xml = read_text(page);
    // Each piece is searched for on its own, tabs included, so neither the order of the pieces nor
    // the text between them is checked.
    for (const char* piece : {
             "<quaddleobject name='norv.benchscope~' category='ui, audio'>",
             "\t<digest>Oscilloscope with the trigger controls of a bench scope</digest>",
             "runs free in <at>trigger_mode</at> auto when nothing triggers and takes one capture on <m>arm</m>",
             "\t\t<metadata name='tag'>audio</metadata>",
             "\t\t<method name='arm'>",
             "\t\t<method name='bang'>",
             "\t\t\t<digest>In single mode, arm for one capture</digest>",
             "\t\t<attribute name='trigger_mode' get='1' set='1' type='long' size='1' >",
             "\t\t<attribute name='hysteresis' get='1' set='1' type='float64' size='1' >",
             "\t\t<attribute name='trigger_position' get='1' set='1' type='float64' size='1' >",
             "\t\t<seealso name='norv.scope~' />",
         }) {
        EXPECT_NE(xml.find(piece), std::string::npos) << piece;
    }
    // The host's own calls are no messages of the page.
    for (const char* hidden : {"name='paint'", "name='notify'", "name='oksize'", "name='dsp64'"})
        EXPECT_EQ(xml.find(hidden), std::string::npos) << hidden;
}

TEST_F(ReferencePage, IsRewrittenOnlyWhenOlderThanTheLibrary) {
    // This first run also creates "docs", without which the ofstream below could not open the
    // page.
    ASSERT_EQ(inspect().status, 0);
    { std::ofstream(page) << "current"; }
    // Times are set relative to the library's own, an hour apart, so the result does not hang on
    // the file system's time resolution or the speed of the test.
    fs::last_write_time(page, fs::last_write_time(library) + std::chrono::hours(1));
    ASSERT_EQ(inspect().status, 0);
    EXPECT_EQ(read_text(page), "current") << "a newer page stays";

    { std::ofstream(page) << "stale"; }
    // Has to follow the write of "stale", which itself sets the page's time to now and would make
    // it newer than the library.
    fs::last_write_time(page, fs::last_write_time(library) - std::chrono::hours(1));
    ASSERT_EQ(inspect().status, 0);
    EXPECT_NE(read_text(page).find("<quaddleobject name='norv.benchscope~'"), std::string::npos);
}

// What the class prints while it registers and writes its page reaches zelk's console as lines
// of the class: a quiet render prints nothing, a plain one prefixes each line with the class.
TEST_F(ReferencePage, WhatTheClassPrintsWhileItRegistersGoesThroughTheConsole) {
    const std::string picture = folder / "x.png";
    const auto render = [&](bool quiet) {
        std::vector<std::string> args{"render", "-p", folder / "lib", "-o", picture, "norv.benchscope~"};
        // Position 1 is just after the subcommand, giving "render -q -p ...".
        if (quiet) args.insert(args.begin() + 1, "-q");
        return run_zelk(args);
    };
    const auto quiet = render(true);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // Shows that the quiet run did write the page, so its silence is not that of a run with
    // nothing to report.
    ASSERT_TRUE(fs::exists(page));

    // Without this the page would be up to date, and the plain run would have no update to
    // announce.
    fs::remove(page);
    const auto plain = render(false);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("norv.benchscope~: Updating Reference Page for class norv.benchscope~\n"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("norv.benchscope~: warning: file not found\n"), std::string::npos) << plain.out;
    // Compares the whole of standard error, so a class line landing there fails the test, as does
    // a change of the default picture size.
    EXPECT_EQ(plain.err, "zelk: wrote " + picture + ", 184 x 68\n");
}

} // namespace
} // namespace benchscope_test
