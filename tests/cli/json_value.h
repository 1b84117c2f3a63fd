// json_value.h -- just enough JSON reading to check what `zelk ... --json` prints.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::cli::testing {

struct json_value {
    enum class kind { null, boolean, number, string, array, object } type = kind::null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<json_value> items;
    std::map<std::string, json_value> members;

    const json_value& operator[](const std::string& key) const {
        auto found = members.find(key);
        if (type != kind::object || found == members.end()) throw std::runtime_error("no member '" + key + "'");
        return found->second;
    }
    const json_value& operator[](size_t index) const { return items.at(index); }
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

// Throws std::runtime_error on anything that is not one complete JSON value.
json_value parse_json(const std::string& text);

} // namespace zelk::cli::testing
