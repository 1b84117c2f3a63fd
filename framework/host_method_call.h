// host_method_call.h -- typed calls of the methods a host object hands out.
//
// The host hands out an object's methods untyped, as a host_method (a function of no arguments);
// each method has a real signature that the caller knows by its name. The one conversion from
// the first to the second lives here.
//
// Threads: whichever the method allows; the lookup itself is safe on any thread.
#pragma once

#include "host/host.h"

namespace quaddle::mirt {

// `method` as a function of its real `Signature`, e.g. host_symbol*(void*); null stays null.
template <typename Signature>
Signature* host_method_as(host_method method) noexcept {
    return reinterpret_cast<Signature*>(method);
}

// The method `name` of `object` as a function of its real `Signature`, whose first parameter is
// the object; null when there is no object or it has no such method.
template <typename Signature>
Signature* find_host_method(void* object, host_symbol* name) noexcept {
    if (object == nullptr) return nullptr;
    return host_method_as<Signature>(host_object_get_method(object, name));
}

} // namespace quaddle::mirt
