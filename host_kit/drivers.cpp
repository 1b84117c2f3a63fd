// drivers.cpp -- the installed drivers, and the stand-ins a host that installs none gets.
#include "host_kit/drivers.h"

#include "host_kit/classes.h"
#include "host_kit/console.h"

#include <string>

namespace host_kit {

namespace {

struct standin_threads final : thread_driver {
    bool on_main_thread() const override { return true; }
    double now_ms() const override { return 0.0; }
};

struct standin_work final : work_driver {
    void orphan_owned_work(void*, int64_t) override {}
    void free_owned_work(void*, int64_t) override {}
    void free_clock(void*) override {}
    void free_queue(void*) override {}
};

struct standin_audio final : audio_driver {
    void remove_object(void*) override {}
};

struct standin_outlets final : outlet_driver {
    void forget_outlets(void*) override {}
};

struct standin_views final : view_driver {
    void paint(view&) override {}
};

struct standin_classes final : class_driver {
    host_class* find_class(const std::string& name) override {
        if (host_class* cls = registered_class("box", name)) return cls;
        if (host_class* cls = registered_class("nobox", name)) return cls;
        console_error(nullptr, name + ": no such class");
        return nullptr;
    }
};

struct standin_console final : console_driver {
    void write(const console_line& line) override { console_keep(line); }
};

// Written once, before any other thread exists; read from any thread afterwards.
constinit drivers installed_drivers{};

template <typename Driver, typename Standin>
Driver& installed_or(Driver* driver) {
    static Standin standin;
    return driver != nullptr ? *driver : standin;
}

} // namespace

void install_drivers(const drivers& installed) { installed_drivers = installed; }

namespace driver {
thread_driver& threads() { return installed_or<thread_driver, standin_threads>(installed_drivers.threads); }
work_driver& work() { return installed_or<work_driver, standin_work>(installed_drivers.work); }
audio_driver& audio() { return installed_or<audio_driver, standin_audio>(installed_drivers.audio); }
outlet_driver& outlets() { return installed_or<outlet_driver, standin_outlets>(installed_drivers.outlets); }
view_driver& views() { return installed_or<view_driver, standin_views>(installed_drivers.views); }
class_driver& classes() { return installed_or<class_driver, standin_classes>(installed_drivers.classes); }
console_driver& console() { return installed_or<console_driver, standin_console>(installed_drivers.console); }
} // namespace driver

bool main_thread_or_error(const char* what) {
    if (driver::threads().on_main_thread()) return true;
    console_error(nullptr, std::string(what) + ": main thread only");
    return false;
}

} // namespace host_kit
