/*
 * Builds the terminal help and the roff manual page from the same command and option records, so a
 * change to those records shows up in both. Terminal descriptions go through wrap_text, which
 * indents the lines, and in_margin then writes an option spelling or command name over the first
 * line's indent. Record text bound for the manual goes through roff before it is set between
 * requests, and outside the .nf blocks filling is left to the formatter. Nothing here prints; the
 * results are returned as strings.
 */
#include "zelk/cli/help_text.h"

#include "zelk/cli/command_table.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#ifndef ZELK_VERSION
// Must be a string literal, because man_page() joins it to its neighbours by literal
// concatenation.
#define ZELK_VERSION "0.0.0"
#endif

namespace zelk::cli {
namespace {

// Where the help of an option starts; longer option spellings put it on the next line.
constexpr size_t help_column = 28;

// `left` written over the indent of the first of `lines`.
std::string in_margin(const std::string& left, std::string lines) { return lines.replace(0, left.size(), left); }

std::string spelling(const option_doc& doc) {
    // Four spaces stand in for a missing short name, the width of "-o, ", so that long names line
    // up in one column.
    std::string text = doc.short_name != nullptr ? std::string(doc.short_name) + ", " : "    ";
    text += doc.name;
    if (doc.value_name != nullptr) text += std::string(" ") + doc.value_name;
    return text;
}

std::string options_help(const std::vector<option_doc>& options) {
    std::string out;
    for (size_t i = 0; i < options.size(); ++i) {
        const option_doc& doc = options[i];
        if (doc.group != nullptr) {
            out += std::string(doc.group) + ":\n";
        } else if (i == 0) {
            out += "options:\n";
        }
        std::string left = "  " + spelling(doc);
        // A spelling that would leave less than two spaces before its help gets a line of its own.
        const bool own_line = left.size() + 2 > help_column;
        // With 26 characters in left, 26 + 2 is 28 and the help follows on the same line; with 27
        // the spelling is printed alone and the help starts below it, its indent untouched.
        if (own_line) out += left + "\n";
        out += in_margin(own_line ? "" : left, wrap_text(doc.help, help_column));
    }
    return out;
}

std::string sections_help(const std::vector<help_section>& sections) {
    std::string out;
    // Section text is copied unwrapped, so it has to bring its own line breaks, the last one
    // included.
    for (const auto& section : sections) out += "\n" + section.title + ":\n" + section.text;
    return out;
}

// Text for roff: backslashes and minus signs kept as typed, no line read as a request.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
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
        start = end + 2;
    }
    return out;
}

std::string roff_options(const std::vector<option_doc>& options) {
    std::string out;
    for (const auto& doc : options) {
        if (doc.group != nullptr) out += ".PP\n.I " + roff(doc.group) + "\n";
        // roff takes the line after .TP as the tag, so the whole spelling stays on one line and
        // the help, on the next, becomes the indented body.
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
        // Capitals come before escaping; the other way round, the \e that roff() writes for a
        // backslash would turn into \E. The cast keeps toupper() defined for bytes above 127.
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += ".SH \"" + roff(title) + "\"\n.nf\n" + roff(section.text) + ".fi\n";
    }
    return out;
}

std::string usage_line(const command_doc& doc) {
    return "usage: zelk " + (doc.name == "zelk" ? std::string() : doc.name + " ") + doc.synopsis + "\n";
}

} // namespace

// Words gather in line until the next would pass width; otherwise only a blank line or the end of
// the text flushes it, so single newlines and runs of spaces in the source become one space. With
// indent 28 and width 100, 72 columns remain for words. Widths are counted in bytes.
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
        if (paragraph_line.empty()) {
            finish_line();
            out += "\n";
            continue;
        }
        std::istringstream words(paragraph_line);
        std::string word;
        while (words >> word) {
            if (!line.empty() && indent + line.size() + 1 + word.size() > width) finish_line();
            line += (line.empty() ? "" : " ") + word;
        }
    }
    finish_line();
    return out;
}

std::string version_text() { return std::string("zelk ") + ZELK_VERSION + "\n"; }

std::string main_help() {
    const command_doc& zelk = program_doc();
    std::string out = usage_line(zelk) + "\n" + wrap_text(zelk.description, 0) + "\ncommands:\n";
    size_t name_width = 0;
    for (const auto& doc : command_docs()) name_width = std::max(name_width, doc.name.size());
    for (const auto& doc : command_docs()) {
        out += in_margin("  " + doc.name, wrap_text(doc.summary, name_width + 4));
    }
    out += "\n" + options_help(zelk.options) + sections_help(zelk.sections);
    return out;
}

std::string command_help(const std::string& name) {
    const command_doc* doc = find_command_doc(name);
    if (doc == nullptr) return main_help();
    std::string out = usage_line(*doc) + "\n" + wrap_text(doc->description, 0);
    if (!doc->options.empty()) out += "\n" + options_help(doc->options);
    return out + sections_help(doc->sections);
}

std::string man_page() {
    const command_doc& zelk = program_doc();
    std::string out = ".TH ZELK 1 \"\" \"zelk " ZELK_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\nzelk \\- " + roff(zelk.summary) + "\n.SH SYNOPSIS\n.nf\n";
    out += "\\fBzelk\\fR " + roff(zelk.synopsis) + "\n";
    for (const auto& doc : command_docs()) out += "\\fBzelk " + roff(doc.name) + "\\fR " + roff(doc.synopsis) + "\n";
    out += ".fi\n.SH DESCRIPTION\n" + roff_paragraphs(zelk.description);
    out += ".SH OPTIONS\n" + roff_options(zelk.options);
    out += ".SH COMMANDS\n";
    for (const auto& doc : command_docs()) {
        out += ".SS \"zelk " + roff(doc.name) + "\"\n" + roff_paragraphs(doc.description) + roff_options(doc.options);
        // These sit inside the command's .SS, so their titles are italic paragraphs; an .SH here
        // would end the COMMANDS section.
        for (const auto& section : doc.sections) {
            out += ".PP\n.I " + roff(section.title) + "\n.nf\n" + roff(section.text) + ".fi\n";
        }
    }
    return out + roff_sections(zelk.sections);
}

} // namespace zelk::cli
