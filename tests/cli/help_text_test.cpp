// The help, the man page and the README all show the one table of options.
#include "zelk/app/command_table.h"
#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/command_doc.h"
#include "zelk/cli/text/help_text.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

namespace zelk::cli {
namespace {

// The docs of the command table, in its order.
const std::vector<command_doc>& docs() { return zelk::app::command_docs(); }

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& doc : docs()) out.push_back(doc.name);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<std::string> every_option() {
    std::set<std::string> names;
    for (const auto& doc : program_doc().options) names.insert(doc.name);
    for (const auto& command : docs()) {
        for (const auto& doc : command.options) names.insert(doc.name);
    }
    return names;
}

TEST(HelpText, EveryHelpFitsOneHundredColumns) {
    std::vector<std::string> texts{main_help(docs())};
    for (const auto& name : names()) texts.push_back(command_help(docs(), name));
    for (const auto& text : texts) {
        for (const auto& line : lines_of(text)) EXPECT_LE(line.size(), help_width) << line;
    }
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Narrower help breaks between words only: the same words in the same order, every line within
// the width unless it is one word longer than that.
TEST(HelpText, EveryHelpFitsTheWidthAskedForWithEveryWordWhole) {
    std::vector<std::string> topics{""};
    for (const auto& name : names()) topics.push_back(name);
    for (size_t width : {min_help_width, size_t{60}, size_t{80}, help_width}) {
        for (const auto& topic : topics) {
            const std::string text = command_help(docs(), topic, width);
            for (const auto& line : lines_of(text)) {
                if (words_of(line).size() > 1) {
                    EXPECT_LE(line.size(), width) << width << ": " << line;
                }
            }
            EXPECT_EQ(words_of(text), words_of(command_help(docs(), topic))) << "'" << topic << "' at " << width;
        }
    }
}

// Examples are commands to copy: in an 80-column terminal they stand on one line each.
TEST(HelpText, SectionLinesFitEightyColumnsAsWritten) {
    std::vector<command_doc> all = docs();
    all.push_back(program_doc());
    for (const auto& doc : all) {
        for (const auto& section : doc.sections) {
            for (const auto& line : lines_of(section.text)) EXPECT_LE(line.size(), 80u) << doc.name << ": " << line;
        }
    }
}

// The width help is written at, for a terminal of `columns` columns with COLUMNS set to
// `columns_variable` (unset when absent).
size_t width_on_terminal(unsigned short columns, const std::optional<std::string>& columns_variable) {
    int terminal = -1, other = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&terminal, &other, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "no pseudo-terminal";
    const char* saved = std::getenv("COLUMNS");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    if (columns_variable)
        ::setenv("COLUMNS", columns_variable->c_str(), 1);
    else
        ::unsetenv("COLUMNS");
    const size_t width = help_width_for(other);
    if (before)
        ::setenv("COLUMNS", before->c_str(), 1);
    else
        ::unsetenv("COLUMNS");
    ::close(terminal);
    ::close(other);
    return width;
}

TEST(HelpText, WidthFollowsTheTerminal) {
    struct terminal_case {
        unsigned short columns;
        std::optional<std::string> columns_variable;
        size_t width;
    };
    const terminal_case cases[] = {
        {80, std::nullopt, 80},   // the terminal's own width
        {132, std::nullopt, 100}, // wider terminals keep the widest help
        {30, std::nullopt, min_help_width},
        {0, std::nullopt, help_width}, // a terminal that does not know its width
        {120, "72", 72},               // COLUMNS first
        {80, "wide", 80},              // a COLUMNS that is no number does not count
        {80, "0", 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(width_on_terminal(c.columns, c.columns_variable), c.width)
            << c.columns << " columns, COLUMNS=" << c.columns_variable.value_or("(unset)");
    }
    // Anything but a terminal gets the widest help, whatever COLUMNS says.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::setenv("COLUMNS", "60", 1);
    EXPECT_EQ(help_width_for(ends[1]), help_width);
    ::unsetenv("COLUMNS");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(HelpText, EachCommandShowsEveryOptionWithItsHelp) {
    for (const auto& command : docs()) {
        std::string help = command_help(docs(), command.name);
        EXPECT_EQ(help.rfind("usage: zelk " + command.name + " ", 0), 0u) << help;
        for (const auto& doc : command.options) {
            EXPECT_NE(help.find(doc.name), std::string::npos) << command.name << " " << doc.name;
            // The first words of its help, whatever the wrapping did to the rest.
            std::string first_words = std::string(doc.help).substr(0, 20);
            size_t at = help.find(first_words);
            ASSERT_NE(at, std::string::npos) << doc.name;
            // In the help column, two spaces at least from the spelling, else on the next line.
            const size_t line_start = help.rfind('\n', at) + 1;
            EXPECT_EQ(at - line_start, 28u) << doc.name;
            EXPECT_EQ(help.compare(at - 2, 2, "  "), 0) << doc.name;
        }
    }
}

TEST(HelpText, WrappingKeepsEveryWordAndTheParagraphs) {
    EXPECT_EQ(wrap_text("one two three four", 2, 10), "  one two\n  three\n  four\n");
    EXPECT_EQ(wrap_text("a\n\nb", 0, 10), "a\n\nb\n");
    EXPECT_EQ(wrap_text("averyveryverylongword x", 4, 10), "    averyveryverylongword\n    x\n");
}

TEST(HelpText, ManPageIsRoffWithNoLineReadAsARequestByMistake) {
    std::string page = man_page(docs());
    EXPECT_EQ(page.rfind(".TH ZELK 1 ", 0), 0u);
    const std::set<std::string> requests{".TH", ".SH", ".SS", ".PP", ".TP", ".I", ".B", ".nf", ".fi", ".BR"};
    for (const auto& line : lines_of(page)) {
        if (line.empty() || line[0] != '.') continue;
        EXPECT_TRUE(requests.count(line.substr(0, line.find(' ')))) << line;
    }
    // Minus signs stay minus signs, so that options copied from the page work.
    EXPECT_NE(page.find("\\fB\\-\\-duration\\fR"), std::string::npos);
}

// The README's usage section is the manual on the web: it has to name the same options.
TEST(HelpText, ReadmeUsageNamesTheSameOptions) {
    std::ifstream file(std::string(ZELK_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(file) << "no README.md";
    std::stringstream readme;
    readme << file.rdbuf();
    std::string text = readme.str();
    size_t begin = text.find("<!-- usage:begin -->"), end = text.find("<!-- usage:end -->");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string usage = text.substr(begin, end - begin);

    std::set<std::string> in_readme;
    std::regex option_name("(^|[^-\\w])(--[a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option_name); it != std::sregex_iterator(); ++it) {
        in_readme.insert((*it)[2]);
    }
    std::set<std::string> in_table = every_option();
    for (const auto& name : in_table) EXPECT_TRUE(in_readme.count(name)) << name << " is missing from the README";
    for (const auto& name : in_readme) EXPECT_TRUE(in_table.count(name)) << name << " is in the README only";
}

} // namespace
} // namespace zelk::cli
