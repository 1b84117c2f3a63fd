// outlet.h -- outlets, the rule by which they turn atoms into host messages, and the host's
// "assist" routine that shows port descriptions as tooltips.
//
// An outlet exists as a framework object from the user constructor on, but it can send only
// once the creation routine has made its host outlet; the class prototype never gets one.
//
// Threads: outlets are built, created and destroyed on the main thread. With the default
// template arguments (check 3, action 0) a send runs wholly on the calling thread, without any
// thread test or hand-over, so one outlet must not be sent to from two threads at once.
#pragma once

#include "framework/atom.h"
#include "framework/object_base.h"
#include "framework/port.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quaddle::mirt {

class outlet_base : public port {
public:
    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0. Main thread.
    virtual ~outlet_base() = default;
    // Slot 1: makes the host outlet. Called once, by the creation routine. Main thread.
    virtual void create() = 0;

    // Null until create() has run. Any thread.
    void* host_outlet() const { return host_outlet_; }

protected:
    // Enters the outlet into the owner's outlets table. Main thread.
    outlet_base(object_base* owner, std::string description, std::string type)
        : port{owner, std::move(description), std::move(type)} {
        if (owner != nullptr) owner->outlets().push_back(this);
    }

    void* host_outlet_ = nullptr;
};

// A host queue element that runs fire() on the main thread when set. The element lives exactly
// as long as the trigger; freeing it drops a run that is still pending.
template <class T, int check>
class thread_trigger {
public:
    // Main thread.
    explicit thread_trigger(T target) : target_{target}, element_{host_queue_new(this, &run)} {}
    thread_trigger(const thread_trigger&) = delete;
    thread_trigger& operator=(const thread_trigger&) = delete;

    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0. Main thread.
    virtual ~thread_trigger() { host_queue_free(element_); }
    // Slot 1: what the element runs. Main thread.
    virtual void fire() = 0;
    // Slot 2: the hand-over side of the trigger. Thread of the caller.
    virtual void hand_over() = 0;

    // Main thread: while no run can be pending.
    void set_target(T target) { target_ = target; }
    // Any thread: once the target is set.
    T target() const { return target_; }
    // Any thread: fixed for the trigger's life.
    void* element() const { return element_; }

private:
    static void run(void* self) { static_cast<thread_trigger*>(self)->fire(); }

    T target_;
    void* element_;
};

// The output queue of an outlet. Only the direct form exists (check 3, action 0): sends never
// leave the calling thread, so both operations do nothing and the element is never set.
template <int check, int action>
class outlet_queue : public thread_trigger<void*, check> {
    static_assert(check == 3 && action == 0, "outlets only send directly on the calling thread");

public:
    // Main thread: the target is the host outlet, set once it exists.
    explicit outlet_queue(void* host_outlet) : thread_trigger<void*, check>{host_outlet} {}
    void fire() override {}
    void hand_over() override {}
};

template <int check = 3, int action = 0>
class outlet : public outlet_base {
public:
    // (owner, description, type). Main thread, from the user constructor. No host outlet yet.
    outlet(object_base* owner, std::string description, std::string type = "")
        : outlet_base{owner, std::move(description), std::move(type)}, queue_{nullptr} {
        // Room for one atom, so that the common single-atom send never allocates.
        buffer_.reserve(1);
    }

    // Main thread: once, from the creation routine.
    void create() override {
        void* const object = owner() != nullptr ? owner()->host_object() : nullptr;
        host_outlet_ = host_outlet_new(object, type().empty() ? nullptr : type().c_str());
        queue_.set_target(host_outlet_);
    }

    // Sends the atoms by the send rule below. Thread of the caller (one at a time); only after
    // create().
    void send(const atoms& values) {
        buffer_.insert(buffer_.end(), values.begin(), values.end());
        flush();
    }

    // Sends values that convert to atoms: send(sym_bang), send(1, 2.5), send("set", 3).
    template <class... V>
    requires(sizeof...(V) > 0 && (std::is_constructible_v<atom, V&&> && ...)) void send(V&&... values) {
        (buffer_.emplace_back(std::forward<V>(values)), ...);
        flush();
    }

    // Empty between sends; its room is kept. Thread of the sender.
    const atoms& send_buffer() const { return buffer_; }

private:
    // Send rule: a numeric first atom makes a list; otherwise the first atom is the selector,
    // with the rest as arguments. Nothing leaves for an empty buffer. The host takes 16-bit
    // counts.
    void flush() {
        const auto n = buffer_.size();
        if (n != 0) {
            const host_atom* const data = host_atoms(buffer_);
            if (buffer_.front().is_numeric())
                host_outlet_list(host_outlet_, nullptr, static_cast<int16_t>(n), data);
            else if (n == 1)
                host_outlet_anything(host_outlet_, static_cast<symbol>(buffer_.front()), 0, nullptr);
            else
                host_outlet_anything(host_outlet_, static_cast<symbol>(buffer_.front()), static_cast<int16_t>(n - 1),
                                     data + 1);
        }
        buffer_.clear(); // keeps the capacity
    }

    atoms buffer_;                      // invariant: empty outside send()
    outlet_queue<check, action> queue_; // its target is the host outlet once created
};

// The host's "assist" routine (host type 9): copies the description of the port the host asks
// about into its 256-byte buffer, cut to 255 characters and always terminated. kind 2 asks about
// an outlet, any other kind about an inlet. Nothing is written for a port that does not exist.
// Main thread.
inline void assist_callback(void* object, void* /*box*/, int64_t kind, int64_t index, char* text) {
    constexpr std::size_t room = 255;
    const object_base* const base = object_base::from_host(object);
    if (base == nullptr || text == nullptr || index < 0) return;

    const port* p = nullptr;
    const auto i = static_cast<std::size_t>(index);
    if (kind == 2) {
        if (i < base->outlets().size()) p = base->outlets()[i];
    } else if (i < base->inlets().size()) {
        p = base->inlets()[i];
    }
    if (p == nullptr) return;

    const std::string& description = p->description();
    const std::size_t n = description.size() < room ? description.size() : room;
    std::memcpy(text, description.data(), n);
    text[n] = '\0';
}

} // namespace quaddle::mirt
