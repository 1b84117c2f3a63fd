// json_writer.h -- the JSON that `--json` prints for tools.
//
// A small streaming writer: objects and arrays nest, commas and indentation are placed for the
// caller, strings are escaped (control characters as \u00XX), numbers are written in their
// shortest exact form, and a number that is not finite becomes null. Any thread, one writer
// per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::cli {

class json_writer {
public:
    json_writer& begin_object();
    json_writer& end_object();
    json_writer& begin_array();
    json_writer& end_array();
    // The name of the next member; only inside an object.
    json_writer& key(std::string_view name);

    json_writer& value(std::string_view text);
    json_writer& value(const char* text) { return value(std::string_view(text)); }
    json_writer& value(const std::string& text) { return value(std::string_view(text)); }
    json_writer& value(double number);
    json_writer& value(int64_t number);
    json_writer& value(int number) { return value(static_cast<int64_t>(number)); }
    json_writer& value(size_t number) { return value(static_cast<int64_t>(number)); }
    json_writer& value(bool flag);
    json_writer& value(std::optional<double> number);           // nullopt: null
    json_writer& value(const std::optional<std::string>& text); // nullopt: null
    // A text that may be absent: empty means none, written as null.
    json_writer& text_or_null(std::string_view text);
    json_writer& null();

    // The document so far, ending in a newline once the outermost value is complete.
    std::string text() const;

private:
    void before_value();
    void newline();
    json_writer& close(char bracket);

    std::string out_;
    struct level {
        bool is_object;
        bool empty = true;
    };
    std::vector<level> levels_;
    bool after_key_ = false;
};

// A JSON string literal, quotes included.
std::string json_quote(std::string_view text);

} // namespace zelk::cli
