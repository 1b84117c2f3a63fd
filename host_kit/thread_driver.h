// thread_driver.h -- which thread is the host's main thread, and what time the host says it is.
//
// A host implements it once and installs it with install_drivers (host_kit/drivers.h).
#pragma once

namespace host_kit {

class thread_driver {
public:
    virtual ~thread_driver() = default;
    // Whether the calling thread is the host's main thread. Any thread.
    virtual bool on_main_thread() const = 0;
    // Host time in milliseconds, as the host's clocks count it. Any thread.
    virtual double now_ms() const = 0;
};

} // namespace host_kit
