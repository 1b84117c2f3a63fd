/*
 * Builds a JSON text piece by piece in out_. before_value() runs ahead of keys, scalars and
 * opening brackets and picks the comma, line break and indent from two pieces of state: the stack
 * levels_, with one entry per open container, and after_key_, set between a key and its value.
 * Calls must nest: inside an object a value follows a key(), and a begin is matched by its own
 * end.
 */
#include "zelk/cli/text/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zelk::cli {

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    // The loop variable is unsigned so that bytes of 0x80 and up, as in UTF-8 text, fail the c <
    // 0x20 test and pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void json_writer::newline() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void json_writer::before_value() {
    // The key has already placed the comma and the indent, so its value goes on the same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    newline();
}

json_writer& json_writer::begin_object() {
    before_value();
    out_ += '{';
    levels_.push_back({true});
    return *this;
}

json_writer& json_writer::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({false});
    return *this;
}

json_writer& json_writer::close(char bracket) {
    // Popping before newline() gives the bracket its parent's indent; an empty container gets no
    // line break and reads {} or [].
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline();
    out_ += bracket;
    return *this;
}

json_writer& json_writer::end_object() { return close('}'); }

json_writer& json_writer::end_array() { return close(']'); }

json_writer& json_writer::key(std::string_view name) {
    before_value();
    out_ += json_quote(name);
    out_ += ": ";
    after_key_ = true;
    return *this;
}

json_writer& json_writer::value(std::string_view text) {
    before_value();
    out_ += json_quote(text);
    return *this;
}

json_writer& json_writer::value(double number) {
    // This check comes ahead of before_value() because null() makes that call itself, and a second
    // one would write an extra comma.
    if (!std::isfinite(number)) return null();
    before_value();
    char digits[32];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, error == std::errc{} ? end : digits);
    return *this;
}

json_writer& json_writer::value(int64_t number) {
    before_value();
    out_ += std::to_string(number);
    return *this;
}

json_writer& json_writer::value(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
    return *this;
}

json_writer& json_writer::value(std::optional<double> number) { return number ? value(*number) : null(); }

json_writer& json_writer::value(const std::optional<std::string>& text) {
    return text ? value(std::string_view(*text)) : null();
}

json_writer& json_writer::text_or_null(std::string_view text) { return text.empty() ? null() : value(text); }

json_writer& json_writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

std::string json_writer::text() const { return levels_.empty() ? out_ + "\n" : out_; }

} // namespace zelk::cli
