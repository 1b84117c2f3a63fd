// symbol.h -- an interned name of the host.
//
// A symbol is one handle into the host's symbol table. Interning the same text always yields
// the same handle, so comparing handles compares texts. A symbol owns nothing: the host keeps
// every record (and its text) alive for as long as it runs.
#pragma once

#include "host/host.h"

#include <cstddef>
#include <functional>
#include <string>

namespace quaddle::mirt {

class symbol {
public:
    // The empty symbol: "no value" throughout the framework. Any thread.
    symbol() : handle_{empty_handle()} {}

    // Interns the text. Any thread (the host's table is thread-safe), but by convention only the
    // main thread interns at run time; the audio and scheduler threads use predefined symbols.
    symbol(const char* text) : handle_{host_symbol_intern(text != nullptr ? text : "")} {}
    symbol(const std::string& text) : handle_{host_symbol_intern(text.c_str())} {}

    // Wraps a handle the host gave us; a null handle becomes the empty symbol. Any thread.
    explicit symbol(host_symbol* handle) : handle_{handle != nullptr ? handle : empty_handle()} {}

    // Interns a user-visible text through the host's translation table (labels). Main thread.
    static symbol translated(const std::string& text) { return symbol{host_symbol_intern_translated(text.c_str())}; }

    // The text; valid for the life of the host. Any thread.
    const char* c_str() const { return handle_->name; }
    std::string str() const { return handle_->name; }
    operator std::string() const { return str(); }

    // The object the host currently binds to this name, or null. Any thread (a racy read by
    // nature: the binding may change right after).
    void* object() const { return handle_->thing; }

    // The host's handle, never null. Any thread.
    host_symbol* handle() const { return handle_; }
    operator host_symbol*() const { return handle_; }

    bool empty() const { return handle_ == empty_handle(); }

    friend bool operator==(const symbol& a, const symbol& b) { return a.handle_ == b.handle_; }
    friend bool operator!=(const symbol& a, const symbol& b) { return a.handle_ != b.handle_; }
    // Comparing with a text interns the text first (enumeration names are matched this way).
    friend bool operator==(const symbol& a, const char* text) { return a == symbol{text}; }
    friend bool operator!=(const symbol& a, const char* text) { return !(a == text); }
    friend bool operator==(const symbol& a, const std::string& text) { return a == symbol{text}; }
    friend bool operator!=(const symbol& a, const std::string& text) { return !(a == text); }

private:
    // Interned once on first use (thread-safe local static); default construction is frequent.
    static host_symbol* empty_handle() {
        static host_symbol* const handle = host_symbol_intern("");
        return handle;
    }

    host_symbol* handle_; // invariant: never null
};

} // namespace quaddle::mirt

template <>
struct std::hash<quaddle::mirt::symbol> {
    std::size_t operator()(const quaddle::mirt::symbol& s) const noexcept {
        return std::hash<const void*>{}(s.handle());
    }
};
