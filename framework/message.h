// message.h -- named handlers of an object, and the hand-over of calls to the main thread.
//
// A message is a member of the user object: a name, a description and a `function`. The host
// calls it through the routines of message_registration.h; the framework calls it directly.
// A call made off the main thread (unless the owner allows any thread) is parked in the
// message's call queue and run later on the main thread through host_defer; its caller gets an
// empty result at once.
#pragma once

#include "framework/atom.h"
#include "framework/block_fifo.h"
#include "framework/function.h"
#include "framework/object_base.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace quaddle::mirt {

class message_base;

// One call waiting for the main thread.
struct call_record {
    message_base* message = nullptr;
    atoms args; // a copy: the caller's list may be gone when the call runs
    int32_t inlet = -1;
};

// Host deferred-call routine: runs the oldest waiting call of the message that `data` names.
// Main thread.
inline void deferred_call_callback(void* object, void* data, int32_t argc, host_atom* argv);

namespace detail {

// Names the framework gives host argument type 9 whatever the declaration says: the host calls
// them with conventions of its own, never from a patch.
inline bool is_private_message_name(const std::string& n) {
    static const char* const names[] = {
        "dblclick",     "dsp64",          "dspsetup",         "edclose",     "fileusage", "zelkclass_setup",
        "zelkob_setup", "notify",         "okclose",          "oksize",      "paint",     "patchlineupdate",
        "savestate",    "setup",          "mouseenter",       "mouseleave",  "mousedown", "mouseup",
        "mousemove",    "mousedragdelta", "mousedoubleclick", "focusgained", "focuslost",
    };
    return std::any_of(std::begin(names), std::end(names), [&](const char* p) { return n == p; });
}

// Mouse messages that a multitouch class receives under their "mt_" names.
inline bool is_touch_renamed_message(const std::string& n) {
    static const char* const names[] = {"mouseenter", "mousemove", "mousedown", "mousedrag", "mouseup", "mouseleave"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* p) { return n == p; });
}

// Live messages by identity. Deferred calls carry a message's identity, never its address: the
// host may hold a deferred call past the message's life (always so for the prototype, which has
// no host object for the host to drop calls by), and an identity that is no longer live finds
// nothing. Identities are never reused. Main thread in practice; locked so that no caller can
// break it.
class live_messages {
public:
    static live_messages& instance() {
        static live_messages registry;
        return registry;
    }
    uint64_t add(message_base* m) {
        std::lock_guard<std::mutex> guard{lock_};
        const uint64_t id = next_id_++;
        live_.emplace(id, m);
        return id;
    }
    void remove(uint64_t id) {
        std::lock_guard<std::mutex> guard{lock_};
        live_.erase(id);
    }
    message_base* find(uint64_t id) {
        std::lock_guard<std::mutex> guard{lock_};
        const auto it = live_.find(id);
        return it != live_.end() ? it->second : nullptr;
    }

private:
    std::mutex lock_;
    std::unordered_map<uint64_t, message_base*> live_;
    uint64_t next_id_ = 1;
};

} // namespace detail

class message_base {
public:
    // Settles the registered name and host type and enters the message into the owner's table
    // (a later message of the same registered name replaces an earlier one). Main thread, from
    // the owner's constructor.
    message_base(object_base* owner_object, const std::string& message_name, function handler_function,
                 const std::string& description_text = "", int32_t type = HOST_ARG_VARARGS)
        : owner{owner_object}, handler{std::move(handler_function)}, host_type{type}, description{description_text} {
        std::string n = message_name;
        if (n == "integer") {
            n = "int";
            host_type = HOST_ARG_LONG;
        } else if (n == "number") {
            n = "float";
            host_type = HOST_ARG_FLOAT;
        } else if (detail::is_private_message_name(n)) {
            host_type = HOST_ARG_PRIVATE;
        }
        if (detail::is_touch_renamed_message(n)) {
            const auto tags = owner->tags();
            if (std::find(tags.begin(), tags.end(), "multitouch") != tags.end()) n = "mt_" + n;
        }
        registered_name = symbol{n};
        owner->messages()[n] = this;
        id_ = detail::live_messages::instance().add(this);
    }

    message_base(const message_base&) = delete;
    message_base& operator=(const message_base&) = delete;

    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0: calls slot 1 with a list holding `arg`. Any thread.
    virtual atoms call(const atom& arg, int inlet) = 0;
    // Slot 1: runs the handler here when the owner allows any thread or this is the main thread,
    // else hands the call to the main thread and returns an empty list. Any thread; for a given
    // message at most one thread besides the main thread.
    virtual atoms call(const atoms& args = {}, int inlet = -1) = 0;

    // Main thread: with the owner. Calls still waiting are dropped.
    virtual ~message_base() {
        detail::live_messages::instance().remove(id_);
        auto& table = owner->messages();
        const auto it = table.find(registered_name.str());
        if (it != table.end() && it->second == this) table.erase(it); // nothing may find a destroyed message
    }

    // Braced lists ("call({}, -1)", "call({1, 2})") are argument lists, never one atom.
    atoms call(std::initializer_list<atom> args, int inlet = -1) { return call(atoms(args), inlet); }

    atoms operator()(const atoms& args = {}, int inlet = -1) { return call(args, inlet); }

    // Fields, in this order.
    object_base* owner;
    function handler;       // may be empty: calling it then throws std::bad_function_call
    int32_t host_type;      // host argument type for registration under the message's own name
    symbol registered_name; // the name it is registered and looked up under
    std::string description;

    // The identity deferred calls carry (see detail::live_messages). Any thread.
    uint64_t id() const { return id_; }

protected:
    friend void deferred_call_callback(void* object, void* data, int32_t argc, host_atom* argv);

    // Runs the oldest waiting call, if any. Main thread.
    virtual void run_deferred() = 0;

    // Step 1 of the call path: the real inlet, when the caller had none to report.
    int resolve_inlet(int inlet) const {
        if (inlet != -1) return inlet;
        void* const host = owner->host_object();
        if (host == nullptr) return inlet;
        return owner->inlets().size() < 2 ? 0 : static_cast<int>(host_proxy_inlet_number(host));
    }

private:
    uint64_t id_ = 0;
};

template <int flavour = 0>
class message : public message_base {
    static_assert(flavour == 0, "only the plain message flavour exists");

public:
    using message_base::call;

    // (owner, name, function, description, host type). Main thread, from the owner's constructor.
    message(object_base* owner_object, const std::string& message_name, function handler_function,
            const std::string& description_text = "", int32_t type = HOST_ARG_VARARGS)
        : message_base{owner_object, message_name, std::move(handler_function), description_text, type} {}

    atoms call(const atom& arg, int inlet) override { return call(atoms{arg}, inlet); }

    atoms call(const atoms& args = {}, int inlet = -1) override {
        inlet = resolve_inlet(inlet);
        if (owner->handle_on_calling_thread() || host_is_main_thread() != 0) return handler(args, inlet);
        // The copy is made before the lock, so the lock covers only the queue's own steps.
        call_record record{this, args, inlet};
        bool queued = false;
        {
            std::lock_guard<std::mutex> guard{producer_lock};
            queued = call_queue.try_enqueue(std::move(record));
        }
        // Refused when three calls already wait: the call is dropped, and so is its deferral,
        // so every deferred call finds exactly one record. Deferrals may reach the host in
        // another order than their records reached the queue; each runs the oldest record, so
        // the calls still run in queue order.
        if (queued)
            host_defer(owner->host_object(), deferred_call_callback,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(id())), 0, nullptr);
        return {};
    }

    // Calls waiting for the main thread, consumed by the main thread without a lock. Capacity 2
    // gives one block of four slots: three waiting calls.
    // Invariant: enqueued only under producer_lock, so the queue sees one producer at a time
    // however many threads call; a thread's calls keep their order.
    block_fifo<call_record> call_queue{2};
    // Taken by the threads that defer a call, never by the main thread. The audio thread does
    // not call messages (it never calls the host, and deferring is a host call).
    std::mutex producer_lock;

protected:
    void run_deferred() override {
        if (call_queue.peek() == nullptr) return;
        call_record record;
        if (!call_queue.try_dequeue(record)) return;
        record.message->handler(record.args, record.inlet);
    }
};

inline void deferred_call_callback(void* object, void* data, int32_t /*argc*/, host_atom* /*argv*/) {
    message_base* const m =
        detail::live_messages::instance().find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    if (m == nullptr) return; // the message is gone; so are its waiting calls
    try {
        m->run_deferred();
    } catch (const std::exception& e) {
        // The host is a C caller: nothing may unwind into it.
        host_object_error(object, e.what());
    }
}

} // namespace quaddle::mirt
