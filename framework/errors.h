// errors.h -- how the framework reports its own faults, and the process-wide class state.
//
// Before the class is registered (while the prototype is being built) a fault must not stop
// registration: its text goes to standard error and work continues. Afterwards the same text
// is raised as std::runtime_error, which creation routines turn into a console error.
#pragma once

#include "host/host.h"

#include <atomic>
#include <iostream>
#include <stdexcept>
#include <string>

namespace quaddle::mirt {

// The registered class; null until class registration ends. Written once on the main thread,
// read from any thread.
inline std::atomic<host_class*> class_handle{nullptr};

// True from the moment the class is registered. Written once on the main thread, read from any
// thread.
inline std::atomic<bool> class_registered{false};

// Reports a framework fault by the two-stage rule above. Any thread.
inline void report_error(const std::string& text) {
    if (!class_registered.load(std::memory_order_acquire)) {
        std::cerr << text << '\n';
        return;
    }
    throw std::runtime_error(text);
}

} // namespace quaddle::mirt
