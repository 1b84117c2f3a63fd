// message_registration.h -- binds the prototype's messages to host methods of a class.
//
// Each message gets at most one host method: a fixed row for the names the host calls with a
// convention of its own (box events, notifications, the patch's int and float, ...), else a
// routine chosen by the message's host type. Every routine finds the message in the instance's
// table and calls it with inlet -1, which the call path turns into the real inlet.
//
// Threads: registration runs on the main thread, inside the entry function. The routines run on
// whatever thread the host calls them on; the call path moves the handler to the main thread.
#pragma once

#include "framework/atom.h"
#include "framework/message.h"
#include "framework/notification.h"
#include "framework/object_base.h"
#include "framework/symbol.h"
#include "framework/ui_callbacks.h"
#include "host/host.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace quaddle::mirt {

// Host type of messages whose routine receives a name text followed by texts; registered with
// the host as HOST_ARG_PRIVATE.
inline constexpr int32_t text_list_message = 69;

namespace detail {

template <std::size_t N>
struct fixed_name {
    constexpr fixed_name(const char (&s)[N]) { std::copy_n(s, N, text); }
    char text[N];
};

// Calls the instance's message `name` and returns its result; an empty list when the object or
// the message is not there. Nothing unwinds into the host: a failure becomes a console error.
inline atoms call_message(void* object, const char* name, const atoms& args) {
    object_base* const base = object_base::from_host(object);
    message_base* const m = base != nullptr && name != nullptr ? base->find_message(name) : nullptr;
    if (m == nullptr) return {};
    try {
        return m->call(args, -1);
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
        return {};
    }
}

inline const char* selector_text(host_symbol* selector) { return selector != nullptr ? selector->name : nullptr; }

} // namespace detail

// The routines, by the host convention they serve.
namespace message_routines {

// fn(object): "bang", and the private "dblclick", "okclose", "edclose", "loadbang".
template <detail::fixed_name name>
void no_arguments(void* object) {
    detail::call_message(object, name.text, {});
}

// "anything": the selector, then the atoms.
inline void anything(void* object, host_symbol* selector, int32_t argc, host_atom* argv) {
    atoms args;
    args.reserve(static_cast<std::size_t>(std::max<int32_t>(argc, 0)) + 1);
    args.emplace_back(symbol{selector});
    for (const atom& a : to_atoms(argc, argv)) args.push_back(a);
    detail::call_message(object, "anything", args);
}

inline void integer(void* object, int64_t value) { detail::call_message(object, "int", atoms{atom{value}}); }

inline void number(void* object, double value) { detail::call_message(object, "float", atoms{atom{value}}); }

// "int" for a class that has "float" but no "int": the integer reaches "float" as an integer.
inline void integer_to_number(void* object, int64_t value) {
    detail::call_message(object, "float", atoms{atom{value}});
}

// "getplaystate": a deferred call answers nothing, so only the values present are written.
inline void getplaystate(void* object, int32_t* state, double* position, int32_t* loop) {
    const atoms result = detail::call_message(object, "getplaystate", {});
    if (result.size() > 0 && state != nullptr) *state = static_cast<int32_t>(result[0]);
    if (result.size() > 1 && position != nullptr) *position = static_cast<double>(result[1]);
    if (result.size() > 2 && loop != nullptr) *loop = static_cast<int32_t>(result[2]);
}

inline void patchlineupdate(void* object, void* line, int64_t update_type, void* source, int64_t outlet,
                            void* destination, int64_t inlet) {
    detail::call_message(
        object, "patchlineupdate",
        atoms{atom{object}, atom{line}, atom{update_type}, atom{source}, atom{outlet}, atom{destination}, atom{inlet}});
}

inline void fileusage(void* object, void* usage) { detail::call_message(object, "fileusage", atoms{atom{usage}}); }

// "appendtodictionary" reaches "savestate".
inline void appendtodictionary(void* object, void* dictionary) {
    detail::call_message(object, "savestate", atoms{atom{dictionary}});
}

// Private methods the host calls with texts, ended by a null pointer: the message registered
// under `name` gets one symbol atom per text.
inline void text_list(void* object, const char* name, ...) {
    if (name == nullptr) return;
    atoms args;
    va_list texts;
    va_start(texts, name);
    for (const char* t = va_arg(texts, const char*); t != nullptr; t = va_arg(texts, const char*))
        args.emplace_back(symbol{t});
    va_end(texts);
    detail::call_message(object, name, args);
}

// Host type 14: the first result atom, if any, goes to *result.
inline void with_result(void* object, host_symbol* selector, int32_t argc, host_atom* argv, host_atom* result) {
    const atoms answer = detail::call_message(object, detail::selector_text(selector), to_atoms(argc, argv));
    if (result != nullptr && !answer.empty()) *result = answer.front().raw();
}

// Every other message: the atoms, without the selector.
inline void generic(void* object, host_symbol* selector, int32_t argc, host_atom* argv) {
    detail::call_message(object, detail::selector_text(selector), to_atoms(argc, argv));
}

} // namespace message_routines

namespace detail {

template <class F>
host_method as_method(F* routine) {
    return reinterpret_cast<host_method>(routine);
}

// The fixed rows, in the order they are tested: name, routine, host type.
struct message_row {
    const char* name;
    host_method routine;
    int32_t type;
};

inline const message_row* find_fixed_row(const std::string& k) {
    namespace r = message_routines;
    using mm = mouse_message;
    static const message_row rows[] = {
        {"bang", as_method(&r::no_arguments<"bang">), HOST_ARG_NONE},
        {"dblclick", as_method(&r::no_arguments<"dblclick">), HOST_ARG_PRIVATE},
        {"okclose", as_method(&r::no_arguments<"okclose">), HOST_ARG_PRIVATE},
        {"edclose", as_method(&r::no_arguments<"edclose">), HOST_ARG_PRIVATE},
        {"loadbang", as_method(&r::no_arguments<"loadbang">), HOST_ARG_PRIVATE},
        {"anything", as_method(&r::anything), HOST_ARG_VARARGS},
        {"int", as_method(&r::integer), HOST_ARG_LONG},
        {"float", as_method(&r::number), HOST_ARG_FLOAT},
        {"getplaystate", as_method(&r::getplaystate), HOST_ARG_PRIVATE},
        {"dictionary", as_method(&dictionary_callback), HOST_ARG_SYMBOL},
        {"notify", as_method(&notify_callback), HOST_ARG_PRIVATE},
        {"patchlineupdate", as_method(&r::patchlineupdate), HOST_ARG_PRIVATE},
        {"fileusage", as_method(&r::fileusage), HOST_ARG_PRIVATE},
        {"paint", as_method(&paint_callback), HOST_ARG_PRIVATE},
        {"mouseenter", as_method(&mouse_callback<mm::enter>), HOST_ARG_PRIVATE},
        {"mt_mouseenter", as_method(&touch_callback<mm::enter>), HOST_ARG_PRIVATE},
        {"mouseleave", as_method(&mouse_callback<mm::leave>), HOST_ARG_PRIVATE},
        {"mt_mouseleave", as_method(&touch_callback<mm::leave>), HOST_ARG_PRIVATE},
        {"mousedown", as_method(&mouse_callback<mm::down>), HOST_ARG_PRIVATE},
        {"mt_mousedown", as_method(&touch_callback<mm::down>), HOST_ARG_PRIVATE},
        {"mouseup", as_method(&mouse_callback<mm::up>), HOST_ARG_PRIVATE},
        {"mt_mouseup", as_method(&touch_callback<mm::up>), HOST_ARG_PRIVATE},
        {"mousemove", as_method(&mouse_callback<mm::move>), HOST_ARG_PRIVATE},
        {"mt_mousemove", as_method(&touch_callback<mm::move>), HOST_ARG_PRIVATE},
        {"mousedrag", as_method(&mouse_callback<mm::drag>), HOST_ARG_PRIVATE},
        {"mt_mousedrag", as_method(&touch_callback<mm::drag>), HOST_ARG_PRIVATE},
        {"oksize", as_method(&oksize_callback), HOST_ARG_PRIVATE},
        {"mousedragdelta", as_method(&mouse_callback<mm::dragdelta>), HOST_ARG_PRIVATE},
        {"mousedoubleclick", as_method(&mouse_callback<mm::doubleclick>), HOST_ARG_PRIVATE},
        {"focusgained", as_method(&focusgained_callback), HOST_ARG_PRIVATE},
        {"focuslost", as_method(&focuslost_callback), HOST_ARG_PRIVATE},
        {"key", as_method(&key_callback), HOST_ARG_PRIVATE},
    };
    for (const message_row& row : rows)
        if (k == row.name) return &row;
    return nullptr;
}

} // namespace detail

// Gives one message (table key k) its host method, if any.
inline void register_message(host_class* cls, const std::string& k, const message_base& m) {
    namespace r = message_routines;
    using detail::as_method;
    if (const detail::message_row* row = detail::find_fixed_row(k)) {
        host_class_add_method(cls, row->routine, k.c_str(), row->type);
    } else if (m.host_type == text_list_message) {
        host_class_add_method(cls, as_method(&r::text_list), k.c_str(), HOST_ARG_PRIVATE);
    } else if (k == "dspsetup" || k == "zelkclass_setup") {
        // no host method: the framework calls these itself
    } else if (k == "savestate") {
        host_class_add_method(cls, as_method(&r::appendtodictionary), "appendtodictionary", HOST_ARG_PRIVATE);
    } else if (m.host_type == HOST_ARG_VARARGS_RESULT) {
        host_class_add_method(cls, as_method(&r::with_result), k.c_str(), HOST_ARG_VARARGS_RESULT);
    } else if (m.host_type == HOST_ARG_PRIVATE) {
        // The host calls private methods without a fixed convention with texts.
        host_class_add_method(cls, as_method(&r::text_list), k.c_str(), HOST_ARG_PRIVATE);
    } else {
        // The generic routine reads (selector, count, atoms): it is registered under the one
        // code whose calls bring those, whatever fixed-argument code was declared.
        host_class_add_method(cls, as_method(&r::generic), k.c_str(), HOST_ARG_VARARGS);
    }
}

// Registers the prototype's messages with `cls`: first the default "notify" of a box class
// without one, then every message in the table's order, each "float" followed by an "int"
// that feeds it when the class has no "int" of its own. Call it once, right after the box
// class setup (if any).
inline void register_messages(host_class* cls, object_base& prototype) {
    if (prototype.has_box() && prototype.find_message("notify") == nullptr)
        host_class_add_method(cls, detail::as_method(&notify_callback), "notify", HOST_ARG_PRIVATE);
    for (const auto& [k, m] : prototype.messages()) {
        register_message(cls, k, *m);
        if (k == "float" && prototype.find_message("int") == nullptr)
            host_class_add_method(cls, detail::as_method(&message_routines::integer_to_number), "int", HOST_ARG_LONG);
    }
}

} // namespace quaddle::mirt
