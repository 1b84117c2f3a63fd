// class_driver.h -- how the kit finds a class by name when it makes an object from box text.
#pragma once

#include "host/host.h"

#include <string>

namespace host_kit {

class class_driver {
public:
    virtual ~class_driver() = default;
    // The class of that name, loading its library when the host knows how; null, with a
    // console error naming the class, when there is none. Main thread.
    virtual host_class* find_class(const std::string& name) = 0;
};

} // namespace host_kit
