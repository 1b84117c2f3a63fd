// The host kit stands alone: a host of its own, a few lines long, installs its drivers, loads a
// plug-in library, makes an instance of the class it registers and frees it, with nothing of
// zelk's runtime linked.
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/drivers.h"
#include "host_kit/objects.h"
#include "host_kit/registry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The part of host/host.h a host implements beside the kit. This host runs no clocks and no
// queue elements: the kit asks for them only for boxes, which the test makes none of.
extern "C" {
void* host_clock_new(void*, host_clock_routine) { return nullptr; }
void host_clock_delay_ms(void*, double) {}
void* host_queue_new(void*, host_queue_routine) { return nullptr; }
void host_queue_set(void*) {}
void host_queue_free(void*) {}
}

namespace host_kit_test {
namespace {

// Every call the kit made into the host, in order.
struct tiny_host final : host_kit::thread_driver,
                         host_kit::work_driver,
                         host_kit::audio_driver,
                         host_kit::outlet_driver,
                         host_kit::view_driver,
                         host_kit::class_driver,
                         host_kit::console_driver {
    std::thread::id main = std::this_thread::get_id();
    std::vector<std::string> calls;
    // Each console line as it reached the driver, with the thread it came on.
    std::vector<std::pair<std::thread::id, host_kit::console_line>> posted;

    bool on_main_thread() const override { return std::this_thread::get_id() == main; }
    double now_ms() const override { return 0.0; }
    void orphan_owned_work(void*, int64_t) override { calls.push_back("orphan_owned_work"); }
    void free_owned_work(void*, int64_t) override { calls.push_back("free_owned_work"); }
    void free_clock(void*) override { calls.push_back("free_clock"); }
    void free_queue(void*) override { calls.push_back("free_queue"); }
    void remove_object(void*) override { calls.push_back("remove_audio_object"); }
    void forget_outlets(void*) override { calls.push_back("forget_outlets"); }
    void paint(host_kit::view&) override { calls.push_back("paint"); }
    host_class* find_class(const std::string& name) override {
        calls.push_back("find_class " + name);
        host_class* cls = host_kit::registered_class("box", name);
        if (cls == nullptr) host_kit::console_error(nullptr, name + ": no such class");
        return cls;
    }
    void write(const host_kit::console_line& line) override {
        posted.emplace_back(std::this_thread::get_id(), line);
        host_kit::console_keep(line);
    }
};

tiny_host& host() {
    static tiny_host* h = [] {
        auto* made = new tiny_host;
        host_kit::install_drivers(host_kit::drivers{made, made, made, made, made, made, made});
        return made;
    }();
    return *h;
}

TEST(HostKitAlone, LoadsAPlugInAndMakesAndFreesAnInstanceThroughItsOwnDrivers) {
    tiny_host& h = host();
    void* library = dlopen(KIT_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto ext_main = reinterpret_cast<void (*)(void*)>(dlsym(library, "ext_main"));
    ASSERT_NE(ext_main, nullptr);
    ext_main(host_kit::application_object());
    std::vector<host_kit::console_line> lines = host_kit::console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "ext_main: host is the application object");

    void* object = host_kit::create_object("zelktest.plugin 1 2");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(host_kit::is_live(object, host_kit::object_kind::instance));
    EXPECT_EQ(h.calls, std::vector<std::string>{"find_class zelktest.plugin"});

    h.calls.clear();
    host_kit::free_object(object);
    EXPECT_FALSE(host_kit::is_live(object, host_kit::object_kind::instance));
    // The host's engine, scheduler and outlets each let go of the object, in that order.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"remove_audio_object", "orphan_owned_work", "forget_outlets"}));
    EXPECT_EQ(host_kit::console_lines().size(), 1u);
}

TEST(HostKitAlone, AnInstanceOfAClassNobodyRegisteredIsAnErrorNotACrash) {
    tiny_host& h = host();
    h.calls.clear();
    host_kit::console_clear();
    EXPECT_EQ(host_kit::create_object("kittest.nothing"), nullptr);
    EXPECT_EQ(h.calls, std::vector<std::string>{"find_class kittest.nothing"});
    EXPECT_FALSE(host_kit::console_lines().empty());
}

TEST(HostKitAlone, FreeingOffTheMainThreadIsRefused) {
    host();
    host_kit::console_clear();
    std::thread other([] { host_kit::free_object(nullptr); });
    other.join();
    std::vector<host_kit::console_line> lines = host_kit::console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "free_object: main thread only");
}

TEST(HostKitAlone, EachConsoleLineReachesTheDriverAsItIsPostedOnThePostingThread) {
    tiny_host& h = host();
    h.posted.clear();
    host_kit::console_clear();
    host_object_error(nullptr, "first");
    ASSERT_EQ(h.posted.size(), 1u); // before anything reads the console
    std::thread::id other_id;
    std::thread other([&] {
        other_id = std::this_thread::get_id();
        host_object_warn(nullptr, "second");
    });
    other.join();
    ASSERT_EQ(h.posted.size(), 2u);
    EXPECT_EQ(h.posted[0].first, h.main);
    EXPECT_EQ(h.posted[0].second.level, host_kit::console_level::error);
    EXPECT_EQ(h.posted[0].second.text, "first");
    EXPECT_EQ(h.posted[1].first, other_id);
    EXPECT_EQ(h.posted[1].second.level, host_kit::console_level::warning);
    EXPECT_EQ(h.posted[1].second.text, "second");
    // What the driver kept is what console_lines gives.
    std::vector<host_kit::console_line> kept = host_kit::console_lines();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].text, "second");
}

} // namespace
} // namespace host_kit_test
