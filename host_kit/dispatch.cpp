// dispatch.cpp -- the method dispatcher and send_message.
#include "host_kit/dispatch.h"

#include "host_kit/atom_text.h"
#include "host_kit/attributes.h"
#include "host_kit/console.h"
#include "host_kit/registry.h"

#include <vector>

namespace host_kit {

namespace {

struct arrival {
    void* object;
    int inlet;
};

// The messages being dispatched on this thread, innermost last (a method may send on).
thread_local std::vector<arrival> arrivals;

struct arrival_scope {
    arrival_scope(void* object, int inlet) { arrivals.push_back({object, inlet}); }
    ~arrival_scope() { arrivals.pop_back(); }
    arrival_scope(const arrival_scope&) = delete;
    arrival_scope& operator=(const arrival_scope&) = delete;
};

bool is_number(const host_atom& a) { return a.kind == HOST_ATOM_LONG || a.kind == HOST_ATOM_FLOAT; }

} // namespace

bool call_patch_method(void* object, const method_entry& method, host_symbol* selector, const atom_list& args,
                       host_atom* result, std::string* problem) {
    host_atom first{};
    bool has_first = !args.empty();
    if (has_first) first = args.front();
    atom_list copy = args; // methods may write into what they are given
    host_atom* argv = copy.empty() ? nullptr : copy.data();
    int32_t argc = static_cast<int32_t>(copy.size());
    switch (method.arg_type) {
    case HOST_ARG_NONE:
        reinterpret_cast<void (*)(void*)>(method.fn)(object);
        return true;
    case HOST_ARG_LONG:
        if (has_first && !is_number(first)) break;
        reinterpret_cast<void (*)(void*, int64_t)>(method.fn)(object, host_atom_get_long(&first));
        return true;
    case HOST_ARG_FLOAT:
        if (has_first && !is_number(first)) break;
        reinterpret_cast<void (*)(void*, double)>(method.fn)(object, host_atom_get_float(&first));
        return true;
    case HOST_ARG_SYMBOL:
        if (has_first && first.kind != HOST_ATOM_SYMBOL) break;
        reinterpret_cast<void (*)(void*, host_symbol*)>(method.fn)(object,
                                                                   has_first ? first.value.s : host_symbol_intern(""));
        return true;
    case HOST_ARG_VARARGS:
        reinterpret_cast<void (*)(void*, host_symbol*, int32_t, host_atom*)>(method.fn)(object, selector, argc, argv);
        return true;
    case HOST_ARG_VARARGS_RESULT: {
        host_atom scratch{};
        reinterpret_cast<void (*)(void*, host_symbol*, int32_t, host_atom*, host_atom*)>(method.fn)(
            object, selector, argc, argv, result != nullptr ? result : &scratch);
        return true;
    }
    default:
        *problem = "\"" + method.name + "\" is not a message it takes";
        return false;
    }
    const char* wanted = method.arg_type == HOST_ARG_SYMBOL ? "a symbol" : "a number";
    *problem = "\"" + method.name + "\" expects " + wanted + ", not \"" + format_atom(first, true) + "\"";
    return false;
}

} // namespace host_kit

using namespace host_kit;

extern "C" int64_t host_proxy_inlet_number(void* object) {
    for (auto it = arrivals.rbegin(); it != arrivals.rend(); ++it)
        if (it->object == object) return it->inlet;
    return 0;
}

namespace host_kit {

bool send_message(void* object, const std::string& selector, const atom_list& args, int inlet) {
    if (!is_live(object, object_kind::instance)) {
        console_error(nullptr, "send_message \"" + selector + "\": not a live object");
        return false;
    }
    if (selector.empty() || inlet < 0) {
        console_error(object, selector.empty() ? "send_message: a message needs a selector"
                                               : "send_message: inlet numbers start at 0");
        return false;
    }
    host_class* cls = class_of(object);
    host_symbol* sel = sym(selector);
    auto patch_method = [&](const std::string& name) -> std::optional<method_entry> {
        auto m = find_method(cls, name);
        if (m && m->arg_type == HOST_ARG_PRIVATE) return std::nullopt;
        return m;
    };

    std::optional<method_entry> method = patch_method(selector);
    host_symbol* passed_selector = sel;
    atom_list passed = args;
    // A private method's name is the host's to call: a patch reaching it is refused outright
    // rather than handed to "anything".
    bool private_name = !method && find_method(cls, selector).has_value();
    if (!method && !private_name) {
        if (find_attribute(cls, selector) != nullptr) {
            return set_attribute(object, selector, args.data(), static_cast<int32_t>(args.size()), set_origin::user);
        }
        // Numbers reach whichever numeric method the class has; a one-number list is a number.
        bool one_number = args.size() == 1 && (args[0].kind == HOST_ATOM_LONG || args[0].kind == HOST_ATOM_FLOAT);
        if (selector == "int")
            method = patch_method("float");
        else if (selector == "float")
            method = patch_method("int");
        else if (selector == "list" && one_number)
            method = args[0].kind == HOST_ATOM_LONG ? patch_method("int") : patch_method("float");
        if (selector == "list" && one_number && !method)
            method = args[0].kind == HOST_ATOM_LONG ? patch_method("float") : patch_method("int");
        if (method) {
            passed_selector = sym(method->name);
        } else if ((method = patch_method("anything"))) {
            passed_selector = sel;
        }
    }
    if (!method) {
        console_error(object, "doesn't understand \"" + selector + "\"");
        return false;
    }
    std::string problem;
    bool ok;
    try {
        arrival_scope scope(object, inlet);
        ok = call_patch_method(object, *method, passed_selector, passed, nullptr, &problem);
    } catch (...) {
        console_error(object, "\"" + selector + "\" raised an exception");
        return false;
    }
    if (!ok) console_error(object, problem);
    return ok;
}

} // namespace host_kit
