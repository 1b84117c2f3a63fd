// attribute_styles.h -- the attribute style codes, and the inspector style the host expects for
// each.
//
// Built at load, like the predefined symbols. Code 0 means "no style" and is never looked up;
// code 8 (time attributes) has no entry.
#pragma once

#include "framework/symbol.h"

#include <cstdint>
#include <unordered_map>

namespace quaddle::mirt {

// The codes of attribute_base::style.
namespace attribute_style {
inline constexpr int32_t none = 0;
inline constexpr int32_t text = 1;
inline constexpr int32_t onoff = 2;
inline constexpr int32_t enumeration = 3;
inline constexpr int32_t enumindex = 4;
inline constexpr int32_t rect = 5;
inline constexpr int32_t font = 6;
inline constexpr int32_t file = 7;
inline constexpr int32_t time = 8; // registered as a time attribute, not through a style name
inline constexpr int32_t rgba = 9;
} // namespace attribute_style

// Invariant: holds codes 1-7 and 9 from load on; a lookup of any other code adds that code
// with the empty symbol (see attribute_style_symbol).
inline std::unordered_map<int32_t, symbol> attribute_styles{
    {attribute_style::text, symbol{"text"}},        {attribute_style::onoff, symbol{"onoff"}},
    {attribute_style::enumeration, symbol{"enum"}}, {attribute_style::enumindex, symbol{"enumindex"}},
    {attribute_style::rect, symbol{"rect"}},        {attribute_style::font, symbol{"font"}},
    {attribute_style::file, symbol{"file"}},        {attribute_style::rgba, symbol{"rgba"}},
};

// The style of an attribute holding numbers or a name: none, except that a font name is shown
// as a font.
inline int32_t plain_value_style(const symbol& attribute_name) {
    return attribute_name == "fontname" ? attribute_style::font : attribute_style::none;
}

// The style symbol of a code; the empty symbol for a code without an entry, which is then
// recorded with that value. Main thread only (a lookup may insert).
inline symbol attribute_style_symbol(int32_t code) { return attribute_styles[code]; }

} // namespace quaddle::mirt
