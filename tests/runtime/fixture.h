// fixture.h -- every runtime test starts from a quiet host in virtual time and frees what it made.
#pragma once

#include "tests/support/host_api_test_classes.h"

#include <algorithm>
#include <gtest/gtest.h>

class runtime_test : public ::testing::Test {
protected:
    void SetUp() override {
        zelk::dsp_stop();
        zelk::set_clock_mode(zelk::clock_mode::virtual_time);
        zelk::run_pending();
        zelk::console_clear();
        probe::reset();
        probe::register_all();
    }

    void TearDown() override {
        zelk::dsp_stop();
        zelk::set_clock_mode(zelk::clock_mode::virtual_time);
        for (void* o : made_) zelk::free_object(o);
        made_.clear();
        zelk::run_pending();
    }

    // create_object, freed at the end of the test unless forgotten first.
    void* make(const std::string& box_text) {
        void* o = zelk::create_object(box_text);
        if (o != nullptr) made_.push_back(o);
        return o;
    }

    // Frees an object made with make() now.
    void destroy(void* o) {
        made_.erase(std::remove(made_.begin(), made_.end(), o), made_.end());
        zelk::free_object(o);
    }

private:
    std::vector<void*> made_;
};
