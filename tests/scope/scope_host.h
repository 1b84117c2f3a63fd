#pragma once
// The scope as a user's host runs it: the built plug-in loaded into the reference host by name,
// in virtual time, 44100 Hz and 64-frame blocks. Helpers to drive one box and read its pixels.

#include "zelk/runtime/zelk.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace scope_test {

inline constexpr double sample_rate = 44100.0;
inline constexpr int vector_size = 64;

// A test whose host is set up as above, and whose audio is stopped again at the end.
class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// One box made from box text, freed when it goes (unless released early).
class scope_box {
public:
    explicit scope_box(const std::string& box_text = "norv.scope~");
    ~scope_box();
    scope_box(const scope_box&) = delete;
    scope_box& operator=(const scope_box&) = delete;

    void* object() const { return object_; }
    void* view() const { return zelk::box_view(object_); }
    // Frees the object now.
    void free();

    // Sets an attribute from text as a message box would ("1 0 0 1"); fails the test when the
    // host refuses.
    void set(const std::string& name, const std::string& values) const;
    zelk::atom_list get(const std::string& name) const;
    double number(const std::string& name) const;
    std::vector<double> numbers(const std::string& name) const;

    // Opaque black background without rounded corners, opaque white trace and grid, no timed
    // repaint: a trace's coverage then reads straight off the red channel.
    void make_plain() const;

    void feed(int inlet, zelk::signal_source source) const { zelk::connect_signal(object_, inlet, std::move(source)); }

    // Paints the patching view now and returns its picture.
    zelk::image paint() const;

    // Everything that left the outlet so far.
    std::vector<zelk::outlet_message> sent() const { return zelk::outlet_messages(object_, 0); }

private:
    void* object_ = nullptr;
};

// A signal that is `value` for ever.
zelk::signal_source constant(double value);
// A signal whose value the test changes while audio runs.
struct adjustable_signal {
    std::shared_ptr<std::atomic<double>> value = std::make_shared<std::atomic<double>>(0.0);
    zelk::signal_source source() const;
    void set(double v) const { value->store(v); }
};

// The value whose trace lies at y (pixels from the top) in a box `height` high under the
// default range -1 1.
double value_at_row(double y, double height = 68.0);

// Channels of one pixel of a picture (premultiplied ARGB).
inline int alpha_at(const zelk::image& img, int x, int y) { return static_cast<int>(img.at(x, y) >> 24); }
inline int red_at(const zelk::image& img, int x, int y) { return static_cast<int>((img.at(x, y) >> 16) & 0xff); }
inline int green_at(const zelk::image& img, int x, int y) { return static_cast<int>((img.at(x, y) >> 8) & 0xff); }
inline int blue_at(const zelk::image& img, int x, int y) { return static_cast<int>(img.at(x, y) & 0xff); }

// Where the trace crosses pixel column x: the mean y of the column's red coverage above the
// background's level (pixel row r counts as y = r + 0.5). NaN when nothing rises above it.
double trace_y(const zelk::image& img, int x, int background = 0);

// Pixel columns of row y (pixel rows of column x) whose red channel is at least `threshold`.
std::vector<int> lit_columns(const zelk::image& img, int y, int threshold = 128);
std::vector<int> lit_rows(const zelk::image& img, int x, int threshold = 128);

} // namespace scope_test
