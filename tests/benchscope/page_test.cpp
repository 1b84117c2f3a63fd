// The class writes its reference page as it registers: in a "docs" folder beside the folder that
// holds the library, only when the page is missing or older than the library.

#include "tests/cli/run_zelk.h"
#include "tests/cli/temp_folder.h"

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

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReferencePage : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder / "lib");
        fs::copy_file(NORV_BENCHSCOPE_LIBRARY, library);
    }
    zelk::cli::testing::run_result inspect() {
        return run_zelk({"inspect", "--json", "-p", folder / "lib", "norv.benchscope~"});
    }

    temp_folder folder;
    const std::string library = folder / "lib/norv.benchscope~.so";
    const std::string page = folder / "docs/norv.benchscope~.zelkref.xml";
};

TEST_F(ReferencePage, IsWrittenBesideTheLibraryFolderWithTheClassMessagesAndAttributes) {
    const auto first = inspect();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("Updating Reference Page for class norv.benchscope~"), std::string::npos);
    EXPECT_EQ(first.out.find("Updating"), std::string::npos) << "standard output carries the JSON alone";
    ASSERT_TRUE(fs::exists(page));

    const std::string xml = read_text(page);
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
    ASSERT_EQ(inspect().status, 0);
    const auto again = inspect();
    EXPECT_EQ(again.err.find("Updating Reference Page"), std::string::npos) << "a newer page stays";

    { std::ofstream(page) << "stale"; }
    fs::last_write_time(page, fs::last_write_time(library) - std::chrono::hours(1));
    const auto stale = inspect();
    EXPECT_NE(stale.err.find("Updating Reference Page"), std::string::npos);
    EXPECT_NE(read_text(page).find("<quaddleobject name='norv.benchscope~'"), std::string::npos);
}

} // namespace
} // namespace benchscope_test
