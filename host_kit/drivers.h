// drivers.h -- the services a host gives the kit, installed once.
//
// The kit is the host-neutral half of a host of these plug-ins: class and attribute tables,
// atoms, symbols, memory, dictionaries, the object registry, notifications, boxes and their
// layers. Where that bookkeeping needs the host's own machinery (its threads and clock, its
// scheduler, audio engine, outlets, views, class loader and console), it calls the drivers below. A
// host implements each and installs them before anything else calls into the kit; a driver
// left null gets a stand-in that does nothing (the calling thread counts as the main thread,
// the time is 0, a class is only found when registered already, console lines are kept in the
// kit's log for console_lines()).
#pragma once

#include "host_kit/audio_driver.h"
#include "host_kit/class_driver.h"
#include "host_kit/console_driver.h"
#include "host_kit/outlet_driver.h"
#include "host_kit/thread_driver.h"
#include "host_kit/view_driver.h"
#include "host_kit/work_driver.h"

namespace host_kit {

struct drivers {
    thread_driver* threads = nullptr;
    work_driver* work = nullptr;
    audio_driver* audio = nullptr;
    outlet_driver* outlets = nullptr;
    view_driver* views = nullptr;
    class_driver* classes = nullptr;
    console_driver* console = nullptr;
};

// Installs the host's drivers; they must live as long as the process. Main thread, once, before
// any other call into the kit (a library constructor of the host is the place).
void install_drivers(const drivers& installed);

// The installed drivers (or their stand-ins). Any thread.
namespace driver {
thread_driver& threads();
work_driver& work();
audio_driver& audio();
outlet_driver& outlets();
view_driver& views();
class_driver& classes();
console_driver& console();
} // namespace driver

// driver::threads().on_main_thread(), or false with a console error naming the call. Any thread.
bool main_thread_or_error(const char* what);

} // namespace host_kit
