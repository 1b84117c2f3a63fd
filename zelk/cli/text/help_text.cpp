/*
 * Turns command docs into text in two forms: plain help for a terminal and a roff man page. The
 * plain side rests on wrap_text(), which indents every line it makes; in_margin() and
 * hanging_lines() then overwrite or cut the first line's indent to put a label or a flush start
 * there. The roff side leaves wrapping to the formatter and passes doc text through roff() so that
 * none of it acts as markup. Callers take a width from help_width_for() and give it to main_help()
 * or command_help(), while man_page() needs none.
 */
#include "zelk/cli/text/help_text.h"

#include "zelk/cli/text/command_doc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef ZELK_VERSION
// Has to be a string literal, because man_page() joins it to its neighbours at compile time.
#define ZELK_VERSION "0.0.0"
#endif

namespace zelk::cli {
namespace {

// Where the help of an option starts; longer option spellings put it on the next line.
constexpr size_t help_column = 28;

// `left` written over the indent of the first of `lines`.
std::string in_margin(const std::string& left, std::string lines) { return lines.replace(0, left.size(), left); }

// `text` wrapped to `width`, its first line from the margin and the rest indented by `indent`.
std::string hanging_lines(const std::string& text, size_t indent, size_t width) {
    // The first line is broken as if it were indented and only then cut, so it ends at least
    // `indent` columns short of the width unless a single word is too long. The text must hold at
    // least one word, since substr() needs the indent to be there.
    return wrap_text(text, indent, width).substr(indent);
}

std::string spelling(const option_doc& doc) {
    // The four spaces stand in for "-h, ", which keeps the long names in one column.
    std::string text = doc.short_name != nullptr ? std::string(doc.short_name) + ", " : "    ";
    text += doc.name;
    if (doc.value_name != nullptr) text += std::string(" ") + doc.value_name;
    return text;
}

std::string options_help(const std::vector<option_doc>& options, size_t width) {
    std::string out;
    for (size_t i = 0; i < options.size(); ++i) {
        const option_doc& doc = options[i];
        if (doc.group != nullptr) {
            out += wrap_text(std::string(doc.group) + ":", 0, width);
        } else if (i == 0) {
            out += "options:\n";
        }
        std::string left = "  " + spelling(doc);
        // A spelling that would leave less than two spaces before its help gets a line of its own.
        const bool own_line = left.size() + 2 > help_column;
        if (own_line) out += left + "\n";
        // With help_column at 28, a left part of 26 characters still shares the line and one of 27
        // does not. In the shared case it replaces exactly as many spaces of the indent, so the
        // help stays in its column.
        out += in_margin(own_line ? "" : left, wrap_text(doc.help, help_column, width));
    }
    return out;
}

// A section's lines stand as written where they fit; a longer one breaks between words, what
// follows indented under its start.
std::string sections_help(const std::vector<help_section>& sections, size_t width) {
    std::string out;
    for (const auto& section : sections) {
        out += "\n" + section.title + ":\n";
        std::istringstream lines(section.text);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() <= width) {
                out += line + "\n";
                continue;
            }
            const size_t indent = std::min(line.find_first_not_of(' '), line.size());
            // The original indent is put back and what follows hangs four columns deeper: a line
            // indented by 2 continues at column 6.
            out += std::string(indent, ' ') + hanging_lines(line.substr(indent), indent + 4, width);
        }
    }
    return out;
}

// Text for roff: backslashes and minus signs kept as typed, no line read as a request.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        // \& prints nothing but keeps a leading '.' or quote from being read as a request. The
        // first character counts as a line start even when the caller puts the text mid-line,
        // which is harmless as the mark is invisible.
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        line_start = c == '\n';
    }
    return out;
}

// Paragraphs of a description, each as one roff paragraph that the formatter fills.
std::string roff_paragraphs(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += ".PP\n" + roff(paragraph) + "\n";
        if (end == std::string::npos) break;
        // Steps over the blank line: in "a\n\nb" the break is at 1 and the next paragraph starts
        // at 3.
        start = end + 2;
    }
    return out;
}

std::string roff_options(const std::vector<option_doc>& options) {
    std::string out;
    for (const auto& doc : options) {
        if (doc.group != nullptr) out += ".PP\n.I " + roff(doc.group) + "\n";
        // .TP takes the next line as the tag and what follows as the indented body, so the
        // spellings have to stay on one line with the help after the newline.
        out += ".TP\n";
        if (doc.short_name != nullptr) out += "\\fB" + roff(doc.short_name) + "\\fR, ";
        out += "\\fB" + roff(doc.name) + "\\fR";
        if (doc.value_name != nullptr) out += " \\fI" + roff(doc.value_name) + "\\fR";
        out += "\n" + roff(doc.help) + "\n";
    }
    return out;
}

std::string roff_sections(const std::vector<help_section>& sections) {
    std::string out;
    for (const auto& section : sections) {
        std::string title = section.title;
        // toupper() is undefined for negative values, which a plain char can hold, hence the cast.
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // .nf keeps the lines as written. The section text must end in '\n', or .fi would not
        // start a line and would be printed instead of obeyed.
        out += ".SH \"" + roff(title) + "\"\n.nf\n" + roff(section.text) + ".fi\n";
    }
    return out;
}

std::string usage_line(const command_doc& doc, size_t width) {
    // The program's own name is dropped so that the line does not read "zelk zelk".
    return hanging_lines("usage: zelk " + (doc.name == "zelk" ? std::string() : doc.name + " ") + doc.synopsis, 4,
                         width);
}

} // namespace

std::string wrap_text(const std::string& text, size_t indent, size_t width) {
    std::string out;
    std::string line;
    auto finish_line = [&] {
        if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    std::istringstream paragraphs(text);
    std::string paragraph_line;
    while (std::getline(paragraphs, paragraph_line)) {
        // A blank line ends the current output line and is kept. A single newline is not a break:
        // `line` carries over, so the words of adjacent input lines flow together.
        if (paragraph_line.empty()) {
            finish_line();
            out += "\n";
            continue;
        }
        std::istringstream words(paragraph_line);
        std::string word;
        while (words >> word) {
            // The 1 is the joining space. At indent 4 and width 10, "abc" plus "de" makes 4 + 3 +
            // 1 + 2 = 10 and still fits. A word too long for the width is not split; it stands on
            // a line of its own.
            if (!line.empty() && indent + line.size() + 1 + word.size() > width) finish_line();
            line += (line.empty() ? "" : " ") + word;
        }
    }
    finish_line();
    return out;
}

std::string version_text() { return std::string("zelk ") + ZELK_VERSION + "\n"; }

size_t help_width_for(int fd) {
    // Output to a pipe or file gets the fixed width, whatever COLUMNS says.
    if (::isatty(fd) != 1) return help_width;
    size_t columns = 0;
    // COLUMNS first, as other programs read it: a user may set it to have help narrower.
    if (const char* text = std::getenv("COLUMNS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // The whole string must be a positive number: "80x" or "0" leaves columns at 0, and the
        // terminal is asked instead.
        if (*end == '\0' && value > 0) columns = static_cast<size_t>(value);
    }
    winsize size{};
    if (columns == 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0) columns = size.ws_col;
    if (columns == 0) return help_width;
    // Wide terminals are held to help_width and narrow ones to min_help_width, so lines may run
    // past the edge of a very narrow window.
    return std::clamp(columns, min_help_width, help_width);
}

std::string main_help(const std::vector<command_doc>& commands, size_t width) {
    const command_doc& zelk = program_doc();
    std::string out = usage_line(zelk, width) + "\n" + wrap_text(zelk.description, 0, width) + "\ncommands:\n";
    size_t name_width = 0;
    for (const auto& doc : commands) name_width = std::max(name_width, doc.name.size());
    for (const auto& doc : commands) {
        // The 4 is two spaces before the name and at least two after: with a longest name of 7,
        // the summaries start at column 11.
        out += in_margin("  " + doc.name, wrap_text(doc.summary, name_width + 4, width));
    }
    out += "\n" + options_help(zelk.options, width) + sections_help(zelk.sections, width);
    return out;
}

std::string command_help(const std::vector<command_doc>& commands, const std::string& name, size_t width) {
    const command_doc* doc = find_command_doc(commands, name);
    // An unknown name falls back to the general help instead of failing.
    if (doc == nullptr) return main_help(commands, width);
    std::string out = usage_line(*doc, width) + "\n" + wrap_text(doc->description, 0, width);
    if (!doc->options.empty()) out += "\n" + options_help(doc->options, width);
    return out + sections_help(doc->sections, width);
}

std::string man_page(const std::vector<command_doc>& commands) {
    const command_doc& zelk = program_doc();
    std::string out = ".TH ZELK 1 \"\" \"zelk " ZELK_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\nzelk \\- " + roff(zelk.summary) + "\n.SH SYNOPSIS\n.nf\n";
    out += "\\fBzelk\\fR " + roff(zelk.synopsis) + "\n";
    // One synopsis line per command; the surrounding .nf and .fi keep them from being filled into
    // a paragraph.
    for (const auto& doc : commands) out += "\\fBzelk " + roff(doc.name) + "\\fR " + roff(doc.synopsis) + "\n";
    out += ".fi\n.SH DESCRIPTION\n" + roff_paragraphs(zelk.description);
    out += ".SH OPTIONS\n" + roff_options(zelk.options);
    out += ".SH COMMANDS\n";
    for (const auto& doc : commands) {
        out += ".SS \"zelk " + roff(doc.name) + "\"\n" + roff_paragraphs(doc.description) + roff_options(doc.options);
        for (const auto& section : doc.sections) {
            // A command's sections become italic titles inside its .SS, whereas those of the
            // program get an .SH of their own at the end.
            out += ".PP\n.I " + roff(section.title) + "\n.nf\n" + roff(section.text) + ".fi\n";
        }
    }
    return out + roff_sections(zelk.sections);
}

} // namespace zelk::cli
