/*
 * Splits a box text into class name, arguments and settings, and checks a setting against what the
 * class says about its attributes. split_box_text works on the text alone, while check_setting
 * needs the class description and looks up the attribute, its value count, its enum names and its
 * type in that order. Names and metadata are read through small lookups that return pointers into
 * the class description, so that description must outlive them. Bad input is reported by throwing
 * usage_error.
 */
#include "zelk/cli/attribute_check.h"

#include "zelk/cli/near_miss.h"
#include "zelk/cli/usage_error.h"

namespace zelk::cli {
namespace {

bool is_number(const host_atom& atom) {
    return atom.kind == HOST_ATOM_LONG || atom.kind == HOST_ATOM_FLOAT;
}

std::string atom_text(const host_atom& atom) { return zelk::atoms_to_string({atom}); }

// Null when no entry has the name. The pointer goes into attribute.meta, so it holds only while
// that list is unchanged.
const zelk::meta_entry* last_meta(const zelk::attribute_info& attribute, const std::string& name) {
    const zelk::meta_entry* found = nullptr;
    for (const auto& entry : attribute.meta) {
        if (entry.name == name) found = &entry; // a meta added twice counts as its last value
    }
    return found;
}

} // namespace

box_text_parts split_box_text(const std::string& box_text) {
    zelk::atom_list atoms = zelk::parse_atoms(box_text);
    // The emptiness test must come first, as there is no atom to look at otherwise. A text such as
    // '5 @mode 1' is refused because its first atom is a number.
    if (atoms.empty() || atoms[0].kind != HOST_ATOM_SYMBOL || atoms[0].value.s == nullptr) {
        throw usage_error("bad box text '" + box_text + "': it must start with a class name");
    }
    box_text_parts parts;
    parts.class_name = atoms[0].value.s->name;
    for (size_t i = 1; i < atoms.size(); ++i) {
        const host_atom& atom = atoms[i];
        // 'name 1 2 @mode trigger @size 3 4' gives the arguments 1 and 2, then the setting 'mode'
        // with one value and 'size' with two. An atom belongs to the latest setting, and to the
        // arguments only before the first '@'. The stored name drops the '@', which is how
        // find_attribute expects it.
        bool starts_setting = atom.kind == HOST_ATOM_SYMBOL && atom.value.s != nullptr &&
                              atom.value.s->name[0] == '@';
        if (starts_setting) {
            parts.settings.push_back({std::string(atom.value.s->name + 1), {}});
        } else if (parts.settings.empty()) {
            parts.arguments.push_back(atom);
        } else {
            parts.settings.back().values.push_back(atom);
        }
    }
    return parts;
}

const zelk::attribute_info* find_attribute(const zelk::class_info& cls, const std::string& name) {
    for (const auto& attribute : cls.attributes) {
        if (attribute.name == name) return &attribute;
    }
    return nullptr;
}

std::vector<std::string> attribute_names(const zelk::class_info& cls) {
    std::vector<std::string> names;
    for (const auto& attribute : cls.attributes) names.push_back(attribute.name);
    return names;
}

std::string meta_text(const zelk::attribute_info& attribute, const std::string& meta_name) {
    const zelk::meta_entry* entry = last_meta(attribute, meta_name);
    if (entry == nullptr) return {};
    // A lone name reads as it is ("Update Interval"), not in the quotes that would keep its
    // words together in a patch.
    if (entry->value.size() == 1 && entry->value[0].kind == HOST_ATOM_SYMBOL && entry->value[0].value.s != nullptr) {
        return entry->value[0].value.s->name;
    }
    return zelk::atoms_to_string(entry->value);
}

std::vector<std::string> enum_names(const zelk::attribute_info& attribute) {
    std::vector<std::string> names;
    const zelk::meta_entry* entry = last_meta(attribute, "enumvals");
    if (entry == nullptr) return names;
    for (const host_atom& atom : entry->value) {
        // Symbols are taken by their bare name, because atom_text would quote a name that has
        // spaces and it would no longer equal the name check_setting compares it with.
        if (atom.kind == HOST_ATOM_SYMBOL && atom.value.s != nullptr) {
            names.emplace_back(atom.value.s->name);
        } else {
            names.push_back(atom_text(atom));
        }
    }
    return names;
}

// Returns quietly when the setting is acceptable and throws at the first test that fails. The
// emptiness test has to stay ahead of the call to front() below.
void check_setting(const zelk::class_info& cls, const attribute_setting& setting) {
    const zelk::attribute_info* attribute = find_attribute(cls, setting.name);
    if (attribute == nullptr) {
        std::string hint = did_you_mean(setting.name, attribute_names(cls));
        throw usage_error(cls.name + " has no attribute '" + setting.name + "'" +
                          (hint.empty() ? " (see 'zelk inspect " + cls.name + "')" : hint));
    }
    const std::string where = "attribute '" + setting.name + "'";
    if (setting.values.empty()) throw usage_error(where + " needs a value");
    // A max_count below 1 sets no limit here. With a max_count of 1, an unquoted 'horizontal and
    // vertical' arrives as three values and is refused, hence the advice on quoting in the
    // message.
    if (attribute->max_count >= 1 && static_cast<int64_t>(setting.values.size()) > attribute->max_count) {
        throw usage_error(where + " takes " +
                          (attribute->max_count == 1 ? std::string("one value")
                                                     : "at most " + std::to_string(attribute->max_count) + " values") +
                          ", got '" + zelk::atoms_to_string(setting.values) +
                          "' (quote a name that has spaces)");
    }

    std::vector<std::string> names = enum_names(*attribute);
    const host_atom& first = setting.values.front();
    // An attribute with enum names is judged by its first value alone, and each path through this
    // block returns or throws, so the type test below is for attributes without names.
    if (!names.empty()) {
        if (is_number(first)) return; // an index; the framework clamps it to the names
        std::string given = atom_text(first);
        if (first.kind == HOST_ATOM_SYMBOL && first.value.s != nullptr) given = first.value.s->name;
        for (const auto& name : names) {
            if (name == given) return;
        }
        std::string choices;
        for (const auto& name : names) choices += (choices.empty() ? "" : ", ") + name;
        throw usage_error("bad value '" + given + "' for " + where + ": expected one of " + choices +
                          ", or an index from 0" + did_you_mean(given, names));
    }
    // Only these numeric types are tested; for another type, values of any kind pass.
    if (attribute->type == "long" || attribute->type == "float64" || attribute->type == "float32" ||
        attribute->type == "int32" || attribute->type == "char") {
        for (const host_atom& atom : setting.values) {
            if (!is_number(atom)) {
                throw usage_error("bad value '" + atom_text(atom) + "' for " + where + ": expected a number");
            }
        }
    }
}

} // namespace zelk::cli
