// attribute_check.h -- refusing attribute settings the object would drop without a word.
//
// The framework ignores an enumeration name it does not know, reads a word given for a number
// as 0, and keeps only the first value of a one-value attribute; a render with such a typo
// would quietly show something else. So every "@name values" of the box text and every --set
// is checked against the class's own description before the render starts. Main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct attribute_setting {
    std::string name;
    zelk::atom_list values;
};

struct box_text_parts {
    std::string class_name;
    zelk::atom_list arguments;               // before the first @name
    std::vector<attribute_setting> settings; // each @name with the values that follow it
};

// Splits box text as the host reads it. Throws usage_error when it does not start with a name
// or leaves a quote open.
box_text_parts split_box_text(const std::string& box_text);

// The class's attribute of that name, or nullptr.
const zelk::attribute_info* find_attribute(const zelk::class_info& cls, const std::string& name);

// The names of the class's attributes, in its order.
std::vector<std::string> attribute_names(const zelk::class_info& cls);

// Throws usage_error naming the attribute and, for a bad value, what it accepts.
void check_setting(const zelk::class_info& cls, const attribute_setting& setting);

// What the object stored for a setting it was given, when that is not what was given (it
// clamped "@samples 0" to 1, or mapped "@mode 5" to its last choice): "stored as 1 (trigger)".
// "" when it stored what was given, or when it cannot be told.
std::string stored_value_note(const zelk::class_info& cls, const attribute_setting& setting,
                              const std::optional<zelk::atom_list>& stored);

// Warns of every setting of the box text that `object` stored otherwise than given (see above):
// "norv.scope~ @samples 0: stored as 1".
void warn_of_stored_values(const zelk::class_info& cls, const box_text_parts& box, void* object);

// Throws usage_error for a message given words that it cannot take: one the class registers as
// taking no arguments ("bang") would drop them without a word. `message` names the message and
// its words as the user wrote them ("--send '0.5 bang 1 2 3'"). Messages that take arguments, and
// names that are no message of the class, pass.
void check_message_arguments(const zelk::class_info& cls, const std::string& selector, const zelk::atom_list& args,
                             const std::string& message);

// A warning for the words of the box text before its first setting, "" when there are none:
// the object gets them as creation arguments, and the classes zelk loads take none.
std::string unused_arguments_note(const box_text_parts& box);

// A number atom's value; none for a symbol or anything else.
std::optional<double> number_of(const host_atom& atom);

// The enumeration names of an attribute (its "enumvals"), empty when it has none.
std::vector<std::string> enum_names(const zelk::attribute_info& attribute);

// The text of the last meta-attribute of that name ("" when absent); a single name unquoted.
std::string meta_text(const zelk::attribute_info& attribute, const std::string& meta_name);

} // namespace zelk::cli
