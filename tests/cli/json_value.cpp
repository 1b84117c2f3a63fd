/*
 * Turns JSON text into a tree of json_value by recursive descent. parse_json builds a reader over
 * the text and calls document(), which reads one value through any() and then accepts nothing but
 * white space. any() picks the kind from the next character and calls itself for the contents of
 * objects and arrays. The methods share one position, at_, which moves forwards as text is
 * consumed and which fail() reports when it throws.
 */
#include "tests/cli/json_value.h"

#include <cstdlib>

namespace zelk::cli::testing {
namespace {

class reader {
public:
    explicit reader(const std::string& text) : text_(text) {}

    json_value document() {
        json_value value = any();
        space();
        if (at_ != text_.size()) fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw std::runtime_error("bad JSON at " + std::to_string(at_) + ": " + why);
    }
    void space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    // Skips white space first, so callers need not. On a mismatch the position stays past the
    // space, in front of the character that did not fit.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("expected '") + c + "'");
    }
    // Matches a prefix without looking at what follows: "trueish" gives true here, and document()
    // then refuses the "ish".
    bool word(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (text_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = text_.at(at_++);
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u':
                out += static_cast<char>(std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16));
                at_ += 4;
                break;
            default:
                out += e;
            }
        }
        expect('"');
        return out;
    }
    json_value any() {
        space();
        json_value value;
        if (at_ >= text_.size()) fail("no value");
        char c = text_[at_];
        if (c == '{') {
            value.type = json_value::kind::object;
            ++at_;
            // The empty object needs its own way out, since the loop below demands a key each time
            // round; that also refuses a comma before the closing brace.
            if (take('}')) return value;
            do {
                space();
                std::string key = string();
                expect(':');
                // A key that comes twice keeps its later value.
                value.members[key] = any();
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            value.type = json_value::kind::array;
            ++at_;
            if (take(']')) return value;
            do value.items.push_back(any());
            while (take(','));
            expect(']');
        } else if (c == '"') {
            value.type = json_value::kind::string;
            value.text = string();
        } else if (word("true")) {
            value.type = json_value::kind::boolean;
            value.flag = true;
        } else if (word("false")) {
            value.type = json_value::kind::boolean;
        } else if (word("null")) {
        } else {
            // strtod finds the end of the number itself: in [1, 2.5] it starts at 4 and leaves at_
            // at 7, on the bracket. No progress means that no value starts here.
            char* end = nullptr;
            value.number = std::strtod(text_.c_str() + at_, &end);
            if (end == text_.c_str() + at_) fail("not a value");
            value.type = json_value::kind::number;
            at_ = static_cast<size_t>(end - text_.c_str());
        }
        return value;
    }

    // A reference, so the text must outlive the reader; parse_json's reader ends within one
    // expression.
    const std::string& text_;
    size_t at_ = 0;
};

} // namespace

json_value parse_json(const std::string& text) { return reader(text).document(); }

} // namespace zelk::cli::testing
