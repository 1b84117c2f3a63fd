/*
 * Compares what a user wrote in box text, settings and messages with the class's own description
 * of its attributes and methods. The text is first split into class name, arguments and settings;
 * each setting can then be checked against the description, and once an object exists its stored
 * values can be read back and compared with the given ones. Input that cannot be accepted throws
 * usage_error, while milder findings come back as a note, where an empty string means there is
 * nothing to say. Enumeration attributes take a path of their own in both checks, because a choice
 * may be written as a name or as an index.
 */
#include "zelk/cli/run/attribute_check.h"

#include "zelk/cli/run/run_options.h"
#include "zelk/cli/text/near_miss.h"
#include "zelk/cli/text/number_text.h"
#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <cmath>

namespace zelk::cli {
namespace {

bool is_number(const host_atom& atom) { return atom.kind == HOST_ATOM_LONG || atom.kind == HOST_ATOM_FLOAT; }

std::string atom_text(const host_atom& atom) { return zelk::atoms_to_string({atom}); }

// The result points into attribute.meta, so it must not outlive the attribute or a change to that
// list.
const zelk::meta_entry* last_meta(const zelk::attribute_info& attribute, const std::string& name) {
    const zelk::meta_entry* found = nullptr;
    for (const auto& entry : attribute.meta) {
        if (entry.name == name) found = &entry; // a meta added twice counts as its last value
    }
    return found;
}

// A number is its own index, with the fraction cut off and negatives giving none. It is not
// limited to the names: 5 for three names stays 5, so it differs from a stored 2 and the clamp
// gets noticed.
std::optional<size_t> choice_index(const host_atom& atom, const std::vector<std::string>& names) {
    if (auto number = number_of(atom))
        return *number < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(*number));
    for (size_t i = 0; i < names.size(); ++i) {
        if (atom.kind == HOST_ATOM_SYMBOL && atom.value.s != nullptr && names[i] == atom.value.s->name) return i;
    }
    return std::nullopt;
}

// Equal as stored values: a float attribute may keep 0.1 as the nearest float.
bool same_value(const host_atom& given, const host_atom& stored) {
    auto a = number_of(given), b = number_of(stored);
    // The tolerance is absolute up to 1 and relative above it: 0.1 kept as a float is off by about
    // 1.5e-9 and passes, while for 1000 the limit is 0.001.
    if (a && b) return std::fabs(*a - *b) <= 1e-6 * std::max(1.0, std::fabs(*a));
    return atom_text(given) == atom_text(stored);
}

} // namespace

std::optional<double> number_of(const host_atom& atom) {
    if (atom.kind == HOST_ATOM_LONG) return static_cast<double>(atom.value.l);
    if (atom.kind == HOST_ATOM_FLOAT) return atom.value.f;
    return std::nullopt;
}

std::string stored_value_note(const zelk::class_info& cls, const attribute_setting& setting,
                              const std::optional<zelk::atom_list>& stored) {
    const zelk::attribute_info* attribute = find_attribute(cls, setting.name);
    // Each of these cases leaves nothing to compare, so the answer is silence, not a guess.
    if (attribute == nullptr || !stored || stored->empty() || setting.values.empty()) return {};
    std::vector<std::string> names = enum_names(*attribute);
    if (!names.empty()) {
        auto given = choice_index(setting.values.front(), names);
        auto kept = choice_index(stored->front(), names);
        // Comparing indices lets a name match the number stored for it. A given name that is not
        // in the list has no index, so it counts as different from whatever was kept.
        if (!kept || given == kept) return {};
        // An index past the names is printed bare, which also keeps the lookup in range.
        return "stored as " + std::to_string(*kept) + (*kept < names.size() ? " (" + names[*kept] + ")" : "");
    }
    // Extra stored values are fine, since only the given ones are compared; fewer stored than
    // given means some were dropped, and that alone is a difference.
    bool same = stored->size() >= setting.values.size();
    for (size_t i = 0; same && i < setting.values.size(); ++i) same = same_value(setting.values[i], (*stored)[i]);
    if (same) return {};
    // Numbers as a user writes them: "1", not the host's "1." for a whole float, and a clamp to
    // 134217728 in full, not "1.34218e+08", which reads as another value.
    std::string text;
    for (const host_atom& atom : *stored) {
        const std::optional<double> number = number_of(atom);
        text += (text.empty() ? "" : " ") + (number ? number_text(*number) : atom_text(atom));
    }
    return "stored as " + text;
}

void warn_of_stored_values(const zelk::class_info& cls, const box_text_parts& box, void* object) {
    for (const auto& setting : box.settings) {
        // Reads the object's present value, so the box text's settings must have been applied
        // before this runs.
        std::string note = stored_value_note(cls, setting, zelk::attr_get(object, setting.name));
        if (!note.empty())
            warn(box.class_name + " @" + setting.name + " " + zelk::atoms_to_string(setting.values) + ": " + note);
    }
}

void check_message_arguments(const zelk::class_info& cls, const std::string& selector, const zelk::atom_list& args,
                             const std::string& message) {
    if (args.empty()) return;
    for (const auto& method : cls.methods) {
        if (method.name != selector) continue;
        // The first method with the selector's name decides; any declared argument type passes,
        // and the words themselves are not checked against it.
        if (method.arg_type != HOST_ARG_NONE) return;
        throw usage_error(message + ": '" + selector + "' takes no arguments, got '" + zelk::atoms_to_string(args) +
                          "'");
    }
}

std::string unused_arguments_note(const box_text_parts& box) {
    if (box.arguments.empty()) return {};
    // A class that reads its box arguments says so with its "boxarguments" method.
    if (host_class* cls = zelk::find_class(box.class_name)) {
        // When the class cannot be found there is no method list to search, and the arguments are
        // reported as unused.
        for (const auto& method : zelk::describe_class(cls).methods) {
            if (method.name == "boxarguments") return {};
        }
    }
    return "'" + zelk::atoms_to_string(box.arguments) + "' in the box text: " + box.class_name +
           " takes no arguments, only settings written '@name VALUES'; ignored";
}

box_text_parts split_box_text(const std::string& box_text) {
    // Tested before parsing, so that parse_atoms only gets text whose quotes are closed.
    if (has_open_quote(box_text)) {
        throw usage_error("bad box text '" + box_text + "': a double quote is not closed");
    }
    zelk::atom_list atoms = zelk::parse_atoms(box_text);
    if (atoms.empty() || atoms[0].kind != HOST_ATOM_SYMBOL || atoms[0].value.s == nullptr) {
        throw usage_error("bad box text '" + box_text + "': it must start with a class name");
    }
    box_text_parts parts;
    parts.class_name = atoms[0].value.s->name;
    for (size_t i = 1; i < atoms.size(); ++i) {
        const host_atom& atom = atoms[i];
        // Only a symbol can open a setting. "norv.scope~ 3 @samples 0 @mode 1 2" gives the
        // argument 3, then samples with 0 and mode with 1 and 2; the '@' is dropped from the
        // stored names.
        bool starts_setting = atom.kind == HOST_ATOM_SYMBOL && atom.value.s != nullptr && atom.value.s->name[0] == '@';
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

// The pointer refers into cls.attributes, so the class description must outlive its use.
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
        if (atom.kind == HOST_ATOM_SYMBOL && atom.value.s != nullptr) {
            names.emplace_back(atom.value.s->name);
        } else {
            // Entries that are not symbols are kept as text instead of skipped, because
            // choice_index treats a name's position in this list as its index.
            names.push_back(atom_text(atom));
        }
    }
    return names;
}

// The checks run from general to specific: the attribute exists, has at least one value and not
// too many, and only then do the values have to fit. The later steps rely on this, as they read
// the first value without testing for one.
void check_setting(const zelk::class_info& cls, const attribute_setting& setting) {
    const zelk::attribute_info* attribute = find_attribute(cls, setting.name);
    if (attribute == nullptr) {
        std::string hint = did_you_mean(setting.name, attribute_names(cls));
        throw usage_error(cls.name + " has no attribute '" + setting.name + "'" +
                          (hint.empty() ? " (see 'zelk inspect " + cls.name + "')" : hint));
    }
    const std::string where = "attribute '" + setting.name + "'";
    if (setting.values.empty()) throw usage_error(where + " needs a value");
    // A max_count below 1 sets no limit here.
    if (attribute->max_count >= 1 && static_cast<int64_t>(setting.values.size()) > attribute->max_count) {
        throw usage_error(where + " takes " +
                          (attribute->max_count == 1 ? std::string("one value")
                                                     : "at most " + std::to_string(attribute->max_count) + " values") +
                          ", got '" + zelk::atoms_to_string(setting.values) + "' (quote a name that has spaces)");
    }

    std::vector<std::string> names = enum_names(*attribute);
    const host_atom& first = setting.values.front();
    if (!names.empty()) {
        // An index out of range therefore passes, and shows up only when stored_value_note
        // compares it with what the object kept.
        if (is_number(first)) return; // an index; the framework clamps it to the names
        std::string given = atom_text(first);
        // The plain name is compared, since atom_text may put quotes around a name with spaces and
        // would then match no choice.
        if (first.kind == HOST_ATOM_SYMBOL && first.value.s != nullptr) given = first.value.s->name;
        for (const auto& name : names) {
            if (name == given) return;
        }
        std::string choices;
        for (const auto& name : names) choices += (choices.empty() ? "" : ", ") + name;
        throw usage_error("bad value '" + given + "' for " + where + ": expected one of " + choices +
                          ", or an index from 0" + did_you_mean(given, names));
    }
    // Every value is checked here, not just the first as for enumerations. Attributes of other
    // types accept any atom.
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
