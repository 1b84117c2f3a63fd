/*
 * Decides where an attribute goes in the inspector and what text stands beside it. A fixed table
 * maps known names to a group, a position and a unit, and place_of falls back on the style for
 * names outside it; inspector_order sorts a class's attributes by that result. Descriptions are
 * taken from reference pages on disk with regular expressions, not an XML parser, so they depend
 * on the exact form of the tags. values_text turns atoms into the text that entries and clamp
 * tooltips show.
 */
#include "zelk/live/inspector_layout.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/text/number_text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace zelk::live {
namespace {

// A row's index in the table is its sorting position, so moving a row reorders the inspector.
struct table_row {
    const char* name;
    attribute_group group;
    const char* unit;
};

// Both scopes' attributes, in the order a user reaches for them.
constexpr table_row table[] = {
    {"active", attribute_group::display, ""},
    {"range", attribute_group::display, ""},
    {"grid", attribute_group::display, ""},
    {"horizonal_divisions", attribute_group::display, ""},
    {"horizontal_divisions", attribute_group::display, ""},
    {"vertical_divisions", attribute_group::display, ""},
    {"line_width", attribute_group::display, ""},
    {"grid_line_width", attribute_group::display, ""},
    {"smooth", attribute_group::display, ""},
    {"decay_time", attribute_group::display, "ms"},
    {"rounded", attribute_group::display, ""},
    {"interval", attribute_group::display, "ms"},
    {"mode", attribute_group::capture, ""},
    {"samples", attribute_group::capture, "samples"},
    {"trigger_position", attribute_group::capture, ""},
    {"trigger_mode", attribute_group::trigger, ""},
    {"trigger_threshold", attribute_group::trigger, ""},
    {"trigger_direction", attribute_group::trigger, ""},
    {"hysteresis", attribute_group::trigger, ""},
    {"holdoff", attribute_group::trigger, "ms"},
    {"auto_timeout", attribute_group::trigger, "ms"},
    {"show_trigger", attribute_group::trigger, ""},
    {"patching_rect", attribute_group::geometry, ""},
    {"presentation_rect", attribute_group::geometry, ""},
};

// The text of an element, its markup (<at>name</at>, <m>bang</m>) dropped.
std::string plain(const std::string& xml) {
    // Tags go before entities are decoded; the other way round, an escaped "&lt;m&gt;" would turn
    // into a tag and be dropped from the text.
    std::string text = std::regex_replace(xml, std::regex("<[^>]*>"), "");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // "&amp;" comes last so that text escaped twice loses one level: "&amp;lt;" ends as "&lt;",
    // not as "<".
    for (auto [entity, letter] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), letter);
    return text;
}

// emplace keeps the first description found for a name, so later pages add names but do not
// replace texts. A file that cannot be read gives an empty page and no matches.
void read_page(const std::filesystem::path& file, std::map<std::string, std::string>& into) {
    std::ifstream in(file);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string page = whole.str();
    static const std::regex attribute("<attribute name='([^']+)'[^>]*>\\s*<digest>([\\s\\S]*?)</digest>");
    for (std::sregex_iterator it(page.begin(), page.end(), attribute), end; it != end; ++it)
        into.emplace((*it)[1].str(), plain((*it)[2].str()));
}

} // namespace

// For example, "samples" is at index 13 and gets the capture group, order 13 and the unit
// "samples". Names outside the table share the order 24, the table's size, so the stable sort
// leaves them in the class's own order within their group.
attribute_place place_of(const zelk::attribute_info& attribute) {
    for (size_t i = 0; i < std::size(table); ++i)
        if (attribute.name == table[i].name) return {table[i].group, static_cast<int>(i), table[i].unit};
    const bool colour = zelk::cli::meta_text(attribute, "style") == "rgba";
    return {colour ? attribute_group::colours : attribute_group::other, static_cast<int>(std::size(table)), ""};
}

const char* group_title(attribute_group group) {
    switch (group) {
    case attribute_group::display:
        return "Display";
    case attribute_group::capture:
        return "Capture";
    case attribute_group::trigger:
        return "Trigger";
    case attribute_group::other:
        return "Other";
    case attribute_group::colours:
        return "Colours";
    case attribute_group::geometry:
        return "Box";
    }
    return "";
}

// The pointers refer into cls.attributes, so cls must stay alive and its list unchanged while they
// are used. Groups compare by their position in the attribute_group enumeration, so reordering
// that moves whole sections.
std::vector<const zelk::attribute_info*> inspector_order(const zelk::class_info& cls) {
    std::vector<const zelk::attribute_info*> order;
    for (const auto& attribute : cls.attributes) order.push_back(&attribute);
    std::stable_sort(order.begin(), order.end(), [](const zelk::attribute_info* a, const zelk::attribute_info* b) {
        attribute_place pa = place_of(*a), pb = place_of(*b);
        return pa.group != pb.group ? pa.group < pb.group : pa.order < pb.order;
    });
    return order;
}

std::map<std::string, std::string> attribute_descriptions() {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const std::string& folder : zelk::search_path()) {
        // For "/a/plugins" the parent is "/a" and the folder "/a/docs". A trailing slash,
        // "/a/plugins/", makes the last component empty and the parent "/a/plugins", so the lines
        // below go up once more.
        std::filesystem::path docs = std::filesystem::path(folder).parent_path() / "docs";
        if (std::filesystem::path(folder).filename().empty())
            docs = std::filesystem::path(folder).parent_path().parent_path() / "docs";
        // With the error code passed, a folder without "docs" yields an empty range instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(docs, error)) {
            const std::string name = entry.path().filename().string();
            // The suffix is 12 characters long, so the length test asks for a name in front of it.
            if (name.size() > 12 && name.ends_with(".zelkref.xml")) read_page(entry.path(), found);
        }
    }
    return found;
}

std::string values_text(const zelk::atom_list& values) {
    std::string text;
    for (const auto& atom : values) {
        if (!text.empty()) text += ' ';
        std::optional<double> number = zelk::cli::number_of(atom);
        text += number ? zelk::cli::number_text(*number) : zelk::atoms_to_string({atom});
    }
    return text;
}

} // namespace zelk::live
