// port.h -- inlets and what they share with outlets.
//
// Ports are members of the user object. Each one enters itself into its owner's tables while the
// user constructor runs, so the tables list the ports in declaration order; that order numbers
// the inlets and outlets and decides how many signal inlets the audio set-up asks for.
//
// Threads: ports are built and destroyed on the main thread. `signal_connected` is written by
// the audio set-up (main thread) and read by perform routines (audio thread).
#pragma once

#include "framework/object_base.h"

#include <atomic>
#include <string>
#include <utility>

namespace quaddle::mirt {

class port {
public:
    port(const port&) = delete;
    port& operator=(const port&) = delete;

    // Any thread: fixed after construction.
    object_base* owner() const { return owner_; }
    const std::string& description() const { return description_; }
    const std::string& type() const { return type_; }

    // Whether a signal was connected to this port at the last audio set-up; false until the
    // first. Only the audio set-up writes it (main thread, while the audio chain is rebuilt), so
    // the audio thread reads a value that is stable for the whole chain. Atomic so that a
    // chain rebuilt under a running audio thread is still race-free; relaxed loads are plain.
    std::atomic<bool> signal_connected{false};

protected:
    // Main thread.
    port(object_base* owner, std::string description, std::string type)
        : owner_{owner}, description_{std::move(description)}, type_{std::move(type)} {}
    ~port() = default;

private:
    object_base* owner_;
    std::string description_; // tooltip text
    std::string type_;        // host message type; "" means untyped
};

class inlet_base : public port {
public:
    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0. Main thread.
    virtual ~inlet_base() = default;
    // Slot 1: whether a host inlet object exists for this inlet. Any thread.
    virtual bool has_host_inlet() const = 0;
    // Slot 2: that host inlet object, or null. Any thread.
    virtual void* host_inlet() const = 0;

protected:
    // Enters the inlet into the owner's inlets table. Main thread.
    inlet_base(object_base* owner, std::string description, std::string type)
        : port{owner, std::move(description), std::move(type)} {
        if (owner != nullptr) owner->inlets().push_back(this);
    }
};

// An inlet of the user object. Signal inlets get their host inlets from the audio set-up, so the
// host inlet pointer stays null for them.
template <int kind = 0>
class inlet : public inlet_base {
public:
    // (owner, description, type). Main thread, from the user constructor.
    inlet(object_base* owner, std::string description, std::string type = "")
        : inlet_base{owner, std::move(description), std::move(type)} {}

    bool has_host_inlet() const override { return host_inlet_ != nullptr; }
    void* host_inlet() const override { return host_inlet_; }

private:
    void* host_inlet_ = nullptr;
};

} // namespace quaddle::mirt
