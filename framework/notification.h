// notification.h -- host notifications and dictionaries, handed to the user's messages.
//
// The host tells an object about changes (an attribute of it changed, a buffer it watches was
// modified, ...) through "notify". The framework hands the five values to the user's "notify"
// message as atoms; `notification` is the typed view of those atoms. A handler that answers a
// non-zero integer claims the notification; otherwise the box's default handling runs.
//
// Threads: the host notifies on the main thread; everything here runs there.
#pragma once

#include "framework/atom.h"
#include "framework/errors.h"
#include "framework/host_method_call.h"
#include "framework/message.h"
#include "framework/object_base.h"
#include "framework/predefined_symbols.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <cstdint>
#include <exception>

namespace quaddle::mirt {

class notification {
public:
    // Reads (object, symbol, symbol, object, object). A count other than five is a framework
    // fault (report_error); the atoms present are still read, the first five when there are
    // more.
    explicit notification(const atoms& args) {
        if (args.size() != 5) report_error("incorrect number of arguments for notification");
        const std::size_t n = args.size();
        if (n > 0) receiver = args[0];
        if (n > 1) sender_name = args[1];
        if (n > 2) name = args[2];
        if (n > 3) sender = args[3];
        if (n > 4) data = args[4];
    }

    // The name of the attribute an "attr_modified" notification is about (its data object's
    // "getname"); the empty symbol when the data object cannot tell.
    symbol attribute_name() const {
        const auto getname = find_host_method<host_symbol*(void*)>(data, sym_getname);
        if (getname == nullptr) return {};
        return symbol{getname(data)};
    }

    // Fields, in this order.
    void* receiver = nullptr; // the object notified
    symbol sender_name;       // the name the sender is registered under
    symbol name;              // the notification, e.g. "attr_modified"
    void* sender = nullptr;   // the object that sent it
    void* data = nullptr;     // for "attr_modified": the host attribute that changed
};

// Host "notify": the user's "notify" message first; when it is absent or answers 0 (or
// nothing), the box's default handling, whose answer goes back to the host.
inline host_err notify_callback(void* object, host_symbol* sender_name, host_symbol* message_name, void* sender,
                                void* data) {
    host_err result = 0;
    if (object_base* const base = object_base::from_host(object)) {
        if (message_base* const m = base->find_message("notify")) {
            try {
                const atoms answer = m->call(atoms{atom{object}, atom{symbol{sender_name}}, atom{symbol{message_name}},
                                                   atom{sender}, atom{data}},
                                             -1);
                if (!answer.empty()) result = static_cast<int64_t>(answer.front());
            } catch (const std::exception& e) {
                // The host is a C caller: nothing may unwind into it.
                host_object_error(object, e.what());
            }
        }
    }
    if (result != 0) return result;
    return host_box_notify(object, sender_name, message_name, sender, data);
}

// Host "dictionary": the user's "dictionary" message with the dictionary registered under
// `dictionary_name` (a null object when there is none), held for the duration of the call.
inline void dictionary_callback(void* object, host_symbol* dictionary_name) {
    object_base* const base = object_base::from_host(object);
    message_base* const m = base != nullptr ? base->find_message("dictionary") : nullptr;
    if (m == nullptr) return;
    void* const dictionary = host_dictionary_find_retain(dictionary_name);
    try {
        m->call(atoms{atom{dictionary}}, -1);
    } catch (const std::exception& e) {
        host_object_error(object, e.what());
    }
    if (dictionary != nullptr) host_dictionary_release(dictionary);
}

} // namespace quaddle::mirt
