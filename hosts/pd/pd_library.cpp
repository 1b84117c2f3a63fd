// pd_library.cpp -- the Pd library "norv": its set-up loads the plug-in libraries kept in the
// "plugins" folder beside it and makes a Pd class of every box class they register; the kit's
// drivers, as Pd provides them; the kit's console shown in Pd's window.
#include "host_kit/boxes.h"
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/drivers.h"
#include "host_kit/files.h"
#include "host_kit/objects.h"
#include "host_kit/registry.h"
#include "hosts/pd/pd_box.h"
#include "hosts/pd/pd_outlets.h"
#include "hosts/pd/pd_scheduler.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace norv_pd {

void paint_view(host_kit::view& v); // pd_canvas.cpp

namespace {

struct pd_threads final : host_kit::thread_driver {
    // Pd calls in from its scheduler, under its lock (see host_is_main_thread).
    bool on_main_thread() const override { return is_pd_thread(); }
    double now_ms() const override { return norv_pd::now_ms(); }
};

struct pd_work final : host_kit::work_driver {
    void orphan_owned_work(void* object, int64_t size) override { norv_pd::orphan_owned_work(object, size); }
    void free_owned_work(void* object, int64_t size) override { norv_pd::free_owned_work(object, size); }
    void free_clock(void* clock) override { norv_pd::free_clock(clock); }
    void free_queue(void* queue) override { norv_pd::free_queue(queue); }
};

struct pd_audio final : host_kit::audio_driver {
    void remove_object(void* object) override { forget_audio(object); }
};

struct pd_outlets final : host_kit::outlet_driver {
    void forget_outlets(void* object) override { norv_pd::forget_outlets(object); }
};

struct pd_views final : host_kit::view_driver {
    void paint(host_kit::view& v) override { paint_view(v); }
};

// Each line goes to Pd's window as it is posted, but for two cases, where it is kept and relayed
// at the end of the entry from Pd: a line posted on another thread than Pd's (Pd's console is
// not for other threads), and a line posted while a box is being made, which names an
// instance not yet bound to its box (kept, it is shown with the box attached).
// Set once a line is kept: the relay after every clock routine and queue run then need not take
// the console's lock to find nothing.
std::atomic<bool> lines_kept{false};

struct pd_console final : host_kit::console_driver {
    std::thread::id pd_thread = std::this_thread::get_id(); // the library is loaded on Pd's thread
    void write(const host_kit::console_line& line) override {
        if (std::this_thread::get_id() != pd_thread || box_being_made()) {
            host_kit::console_keep(line);
            lines_kept.store(true, std::memory_order_release);
        } else
            show_line(line);
    }
};

// Every class is registered when its library is loaded at set-up: none is loaded later.
struct pd_classes final : host_kit::class_driver {
    host_class* find_class(const std::string& name) override {
        if (host_class* cls = host_kit::registered_class("box", name)) return cls;
        host_kit::console_error(nullptr, name + ": no such class in the norv library");
        return nullptr;
    }
};

__attribute__((constructor)) void install_pd_drivers() {
    // Never destroyed: the kit may reach them while Pd exits.
    host_kit::install_drivers(host_kit::drivers{new pd_threads, new pd_work, new pd_audio, new pd_outlets, new pd_views,
                                                new pd_classes, new pd_console});
}

std::set<void*> box_classes() {
    std::set<void*> found;
    std::lock_guard lock(host_kit::registry_mutex());
    for (void* p : host_kit::objects_of_kind_locked(host_kit::object_kind::class_record)) {
        host_kit::class_state* st = host_kit::class_state_locked(static_cast<host_class*>(p));
        if (st != nullptr && st->name_space == "box") found.insert(p);
    }
    return found;
}

// Loads one plug-in library and makes Pd classes of the box classes it registered.
int load_plugin(const std::filesystem::path& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        pd_error(nullptr, "norv: cannot load %s: %s", library.c_str(), dlerror());
        return 0;
    }
    void* entry = dlsym(handle, "ext_main");
    if (entry == nullptr) {
        pd_error(nullptr, "norv: %s has no ext_main", library.c_str());
        return 0;
    }
    std::set<void*> before = box_classes();
    reinterpret_cast<void (*)(void*)>(entry)(host_kit::application_object());
    relay_console();
    int made = 0;
    for (void* cls : box_classes())
        if (before.count(cls) == 0 && make_pd_class(static_cast<host_class*>(cls))) ++made;
    if (made == 0) pd_error(nullptr, "norv: %s registered no box class", library.c_str());
    return made;
}

} // namespace

void show_line(const host_kit::console_line& line) {
    pd_box* x = pd_box_of_console_object(line.object);
    const char* who = line.class_name.empty() ? "norv" : line.class_name.c_str();
    switch (line.level) {
    case host_kit::console_level::error:
        // With the object, so that Pd's "Find last error" shows the box.
        pd_error(x, "%s: %s", who, line.text.c_str());
        break;
    case host_kit::console_level::warning:
        logpost(x, PD_NORMAL, "%s: warning: %s", who, line.text.c_str());
        break;
    case host_kit::console_level::post:
        post("%s: %s", who, line.text.c_str());
        break;
    }
}

void relay_console() {
    if (!lines_kept.load(std::memory_order_acquire)) return;
    lines_kept.store(false, std::memory_order_relaxed); // a line kept from here on sets it again
    std::vector<host_kit::console_line> lines = host_kit::console_lines();
    if (lines.empty()) return;
    host_kit::console_clear();
    for (const host_kit::console_line& line : lines) show_line(line);
}

} // namespace norv_pd

extern "C" __attribute__((visibility("default"))) void norv_setup(void) {
    using namespace norv_pd;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&norv_setup), &self) == 0 || self.dli_fname == nullptr) {
        pd_error(nullptr, "norv: cannot find where the library was loaded from");
        return;
    }
    // The plug-ins resolve their host_* references against this library when they are loaded.
    // Pd may have opened it with its symbols local: make them global, once, for good.
    if (dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
        pd_error(nullptr, "norv: cannot make the host routines visible to the plug-ins: %s", dlerror());
        return;
    }
    start_scheduler();
    namespace fs = std::filesystem;
    fs::path folder = fs::path(self.dli_fname).parent_path() / "plugins";
    std::vector<fs::path> libraries;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, error))
        if (e.path().extension() == ".so") libraries.push_back(e.path());
    if (error) {
        pd_error(nullptr, "norv: cannot read the plug-in folder %s: %s", folder.c_str(), error.message().c_str());
        return;
    }
    std::sort(libraries.begin(), libraries.end());
    // A class finds its own library (and its reference pages beside it) through the search path.
    host_kit::add_search_path(folder.string());
    int classes = 0;
    for (const fs::path& library : libraries) classes += load_plugin(library);
    post("norv: %d classes from %s", classes, folder.c_str());
}
