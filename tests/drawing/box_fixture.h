// box_fixture.h -- one test box per test, freed afterwards, with a clean console.
#pragma once

#include "tests/drawing/test_box.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace drawing_test {

class BoxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zelk::run_pending();
        zelk::console_clear();
        box = make_test_box(script);
        patching = zelk::box_view(box, 0);
        ASSERT_NE(patching, nullptr);
    }
    void TearDown() override {
        if (box != nullptr) zelk::free_object(box);
        zelk::run_pending();
    }

    // The number of console errors since the test began.
    static int errors() {
        int n = 0;
        for (const zelk::console_line& line : zelk::console_lines())
            n += line.level == zelk::console_level::error ? 1 : 0;
        return n;
    }
    static std::string last_error() {
        std::string text;
        for (const zelk::console_line& line : zelk::console_lines())
            if (line.level == zelk::console_level::error) text = line.text;
        return text;
    }

    box_script script;
    void* box = nullptr;
    void* patching = nullptr;
};

} // namespace drawing_test
