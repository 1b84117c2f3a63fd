// kit_drivers.cpp -- zelk's scheduler, audio engine, outlets, views, plug-in loader and console as
// the host kit reaches them, installed when the runtime is loaded.
#include "host_kit/drivers.h"
#include "zelk/runtime/audio.h"
#include "zelk/runtime/host_time.h"
#include "zelk/runtime/outlets.h"
#include "zelk/runtime/scheduler.h"
#include "zelk/runtime/view_paint.h"
#include "zelk/runtime/zelk.h"

namespace zelk::detail {

namespace {

struct zelk_threads final : thread_driver {
    bool on_main_thread() const override { return detail::on_main_thread(); }
    double now_ms() const override { return host_now_ms(); }
};

struct zelk_work final : work_driver {
    void orphan_owned_work(void* object, int64_t size) override { detail::orphan_owned_work(object, size); }
    void free_owned_work(void* object, int64_t size) override { detail::free_owned_work(object, size); }
    void free_clock(void* clock) override { detail::free_clock(clock); }
    void free_queue(void* queue) override { detail::free_queue(queue); }
    void keep_on_main_thread(void* queue) override { detail::keep_queue_on_main(queue); }
};

struct zelk_audio final : audio_driver {
    void remove_object(void* object) override { remove_audio_object(object); }
};

struct zelk_outlets final : outlet_driver {
    void forget_outlets(void* object) override { detail::forget_outlets(object); }
};

struct zelk_views final : view_driver {
    void paint(view& v) override {
        if (boxes_painted()) paint_one_view(v);
    }
};

struct zelk_classes final : class_driver {
    host_class* find_class(const std::string& name) override { return zelk::find_class(name); }
};

// zelk keeps every line for console_lines(): its programs and tests read and clear them there.
struct zelk_console final : host_kit::console_driver {
    void write(const console_line& line) override { host_kit::console_keep(line); }
};

// Before any plug-in or program can call in: the library's own constructor.
__attribute__((constructor)) void install_zelk_drivers() {
    // Never destroyed: the kit may reach them while the process exits.
    install_drivers(drivers{new zelk_threads, new zelk_work, new zelk_audio, new zelk_outlets, new zelk_views,
                            new zelk_classes, new zelk_console});
}

} // namespace

} // namespace zelk::detail
