/*
 * Drives a scope box inside the reference host and reduces its painted picture to numbers a test
 * can compare. The fixture puts the shared host into a known state before each test; a box is then
 * created from text, configured through attributes, fed a signal and painted. Failed creation or
 * attribute access is recorded as a non-fatal expectation, so the calling test runs on. The trace
 * and line readers use the red channel alone, which suits the white on black of make_plain.
 */
#include "tests/scope/scope_host.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scope_test {

void ScopeTest::SetUp() {
    // The static's initialiser runs once per process, so later tests do not add the folder again.
    static const bool folder_added = [] {
        zelk::add_search_path(NORV_PLUGIN_DIR);
        return true;
    }();
    (void)folder_added;
    zelk::dsp_stop();
    zelk::set_clock_mode(zelk::clock_mode::virtual_time);
    zelk::set_sample_rate(sample_rate);
    zelk::set_vector_size(vector_size);
    zelk::console_clear();
}

void ScopeTest::TearDown() { zelk::dsp_stop(); }

scope_box::scope_box(const std::string& box_text) : object_{zelk::create_object(box_text)} {
    EXPECT_NE(object_, nullptr) << "could not create \"" << box_text << "\"";
}

scope_box::~scope_box() { free(); }

void scope_box::free() {
    if (object_ == nullptr) return;
    zelk::free_object(object_);
    // Lets the destructor return early after an explicit release instead of freeing twice.
    object_ = nullptr;
}

void scope_box::set(const std::string& name, const std::string& values) const {
    EXPECT_TRUE(zelk::attr_set(object_, name, zelk::parse_atoms(values))) << name << " " << values;
}

zelk::atom_list scope_box::get(const std::string& name) const {
    const std::optional<zelk::atom_list> value = zelk::attr_get(object_, name);
    EXPECT_TRUE(value.has_value()) << name;
    return value.value_or(zelk::atom_list{});
}

double scope_box::number(const std::string& name) const {
    const zelk::atom_list value = get(name);
    EXPECT_EQ(value.size(), 1u) << name;
    // NaN equals nothing, so a comparison with an empty value fails as well.
    return value.empty() ? std::numeric_limits<double>::quiet_NaN() : host_atom_get_float(&value[0]);
}

std::vector<double> scope_box::numbers(const std::string& name) const {
    std::vector<double> out;
    for (const host_atom& a : get(name)) out.push_back(host_atom_get_float(&a));
    return out;
}

void scope_box::make_plain() const {
    set("interval", "0");
    set("rounded", "0");
    for (const char* name : {"bgcolor", "activebgcolor"}) set(name, "0 0 0 1");
    for (const char* name : {"linecolor", "activelinecolor", "gridcolor", "activegridcolor"}) set(name, "1 1 1 1");
}

zelk::image scope_box::paint() const {
    zelk::paint_view(view());
    return zelk::view_image(view());
}

zelk::signal_source constant(double value) {
    return [value](double* out, int frames, int64_t) {
        for (int i = 0; i < frames; ++i) out[i] = value;
    };
}

zelk::signal_source adjustable_signal::source() const {
    // The lambda shares ownership of the atomic, which therefore outlives the adjustable_signal if
    // need be.
    return [value = value](double* out, int frames, int64_t) {
        // Loaded once per call, so a concurrent set() cannot split a block between two values.
        const double v = value->load();
        for (int i = 0; i < frames; ++i) out[i] = v;
    };
}

// With height 68, y 51 gives 2 * 51 / 68 - 1 = 0.5.
double value_at_row(double y, double height) { return 2.0 * y / height - 1.0; }

double trace_y(const zelk::image& img, int x, int background) {
    double weight = 0.0;
    double sum = 0.0;
    for (int y = 0; y < img.height; ++y) {
        // Clamped so that pixels darker than the background add no negative weight.
        const int r = std::max(0, red_at(img, x, y) - background);
        weight += r;
        sum += r * (y + 0.5);
    }
    // Equal red in rows 16 and 17 alone gives (16.5 + 17.5) / 2 = 17.0, the border between them.
    return weight > 0.0 ? sum / weight : std::numeric_limits<double>::quiet_NaN();
}

std::vector<int> lit_columns(const zelk::image& img, int y, int threshold) {
    std::vector<int> out;
    for (int x = 0; x < img.width; ++x)
        if (red_at(img, x, y) >= threshold) out.push_back(x);
    return out;
}

std::vector<int> lit_rows(const zelk::image& img, int x, int threshold) {
    std::vector<int> out;
    for (int y = 0; y < img.height; ++y)
        if (red_at(img, x, y) >= threshold) out.push_back(y);
    return out;
}

} // namespace scope_test
