// outlet_driver.h -- the host's outlets, as the kit's teardown reaches them.
#pragma once

namespace host_kit {

class outlet_driver {
public:
    virtual ~outlet_driver() = default;
    // Frees the outlets of an object that is being freed, after its class's free routine.
    // Main thread.
    virtual void forget_outlets(void* object) = 0;
};

} // namespace host_kit
