// probe_fixture.h -- registers the probe class once per process and makes probes through the
// reference host, freeing whatever a test left behind.
#pragma once

#include "tests/support/probe_box_class.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" void ext_main(void* r);

class probe_test : public ::testing::Test {
protected:
    void SetUp() override {
        ext_main(nullptr);
        ASSERT_NE(quaddle::mirt::class_handle.load(), nullptr);
        zelk::console_clear();
        probe::probe_log().clear();
    }

    void TearDown() override {
        if (zelk::dsp_running()) zelk::dsp_stop();
        for (void* o : objects_) zelk::free_object(o);
        zelk::run_pending();
    }

    // A probe made from box text after the class name; null when the host refused it.
    void* make(const std::string& arguments = "") {
        void* const o = zelk::create_object("mirt.probe~" + (arguments.empty() ? "" : " " + arguments));
        if (o != nullptr) objects_.push_back(o);
        return o;
    }

    // Frees a probe now instead of at the end of the test.
    void release(void* o) {
        objects_.erase(std::remove(objects_.begin(), objects_.end(), o), objects_.end());
        zelk::free_object(o);
    }

    static std::vector<std::string> console_errors() {
        std::vector<std::string> texts;
        for (const auto& line : zelk::console_lines())
            if (line.level == zelk::console_level::error) texts.push_back(line.text);
        return texts;
    }

    // A method of the probe class, as the host would call it.
    template <class F>
    static F method(void* object, const char* name) {
        return reinterpret_cast<F>(host_object_get_method(object, host_symbol_intern(name)));
    }

private:
    std::vector<void*> objects_;
};
