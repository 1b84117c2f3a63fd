// reference_markup.h -- the text handling of reference pages: splitting lists, trimming,
// converting the description shorthand into the page's markup, and taking a digest.
//
// Threads: pure functions of their arguments; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quaddle::mirt {

// Splits the way successive delimiter-terminated reads do: "" gives no piece, two adjacent
// delimiters give an empty piece between them, a delimiter at the very end gives no empty last
// piece. Any thread.
inline std::vector<std::string> split_text(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Removes spaces (0x20 only; tabs and line ends are content) from both ends. Any thread.
inline std::string trim_spaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Joins pieces with `separator` between them. Any thread.
inline std::string join_text(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0) joined += separator;
        joined += pieces[i];
    }
    return joined;
}

// Turns the description shorthand into page markup, word by word: "@name" -> <at>name</at>,
// "#name" -> <m>name</m>, "[name]" -> <o>name</o>, a lone "&" -> &amp;. Nothing else is
// escaped. Runs of spaces inside the text are kept; the ends are trimmed. Any thread.
inline std::string convert_description_markup(std::string_view text) {
    std::vector<std::string> words = split_text(text, ' ');
    for (std::string& word : words) {
        if (word.empty()) continue;
        if (word.front() == '@')
            word = "<at>" + word.substr(1) + "</at>";
        else if (word.front() == '#')
            word = "<m>" + word.substr(1) + "</m>";
        else if (word.size() >= 2 && word.front() == '[' && word.back() == ']')
            word = "<o>" + word.substr(1, word.size() - 2) + "</o>";
        else if (word == "&")
            word = "&amp;";
    }
    return trim_spaces(join_text(words, " "));
}

// The digest line of a page: the first sentence of an already converted description, within
// its first 255 characters, without the full stop that ends it. Any thread.
inline std::string description_digest(std::string_view converted) {
    constexpr size_t digest_chars = 255; // the digest is taken from a 256-byte buffer
    std::string digest(converted.substr(0, digest_chars));
    digest = digest.substr(0, digest.find('\0'));
    size_t end = digest.find(". ");
    if (end == std::string::npos) end = digest.find('.');
    if (end != std::string::npos) digest.resize(end);
    return digest;
}

} // namespace quaddle::mirt
