// inspector_layout.h -- how the inspector lays out a class's attributes for the task at hand:
// display, capture, trigger and colours first, the box's geometry last, each row with its unit
// where it has one. The classes register no order or category for their attributes, so the
// grouping is zelk's own table, by attribute name; names it does not know come after the
// trigger, colours by their style. Descriptions come from the reference pages the loaded
// classes install (a "docs" folder beside a plug-in folder): a page of one class of a family
// describes the attributes the others share. Main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <map>
#include <string>
#include <vector>

namespace zelk::live {

enum class attribute_group { display, capture, trigger, other, colours, geometry };

struct attribute_place {
    attribute_group group;
    int order;        // within the group
    std::string unit; // "ms", "samples", or ""
};

attribute_place place_of(const zelk::attribute_info& attribute);
const char* group_title(attribute_group group);

// The class's attributes in the inspector's order (stable within a place).
std::vector<const zelk::attribute_info*> inspector_order(const zelk::class_info& cls);

// Attribute name to its one-line description ("digest"), from every reference page in the
// "docs" folders beside the search path's folders.
std::map<std::string, std::string> attribute_descriptions();

// Values as people write them: "40", "-1 1", "0.07 0.08 0.09 1", symbols as the host quotes them.
std::string values_text(const zelk::atom_list& values);

} // namespace zelk::live
