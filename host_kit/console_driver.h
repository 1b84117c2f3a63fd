// console_driver.h -- where the console's lines go, each as it is posted.
//
// A host implements it once and installs it with install_drivers (host_kit/drivers.h). A host
// that installs none gets the kit's own log: console_lines() returns every line kept since the
// last console_clear().
#pragma once

#include "host_kit/console.h"

namespace host_kit {

class console_driver {
public:
    virtual ~console_driver() = default;
    // One line, as it is posted: its class name looked up already, lines from one thread in the
    // order they were posted. The thread that posted it (any thread but the audio thread, which
    // never calls the host); a driver that can show lines on one thread only keeps the others
    // (console_keep) and shows them later. Must not call console_write.
    virtual void write(const console_line& line) = 0;
};

} // namespace host_kit
