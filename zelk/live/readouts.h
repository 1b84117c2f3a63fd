// readouts.h -- what the window writes around the box, as a bench scope writes around its
// screen: the time and value per division and the values at the top and bottom edges (from the
// attributes the host reads back: samples, range, the divisions, and the sample rate), the
// trigger (its level and, for a class with a trigger state outlet, that state), and the
// measurements of the newest samples, by the same code as --measure. Main thread.
#pragma once

#include "zelk/live/sample_tap.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zelk::live {

struct axis_text {
    std::string scale;  // "227 ms/div, 1 s per screen | 0.667 per div"
    std::string top;    // the value at the top edge
    std::string bottom; // the value at the bottom edge
};

// "250 ms", "1.5 s", "62.5 µs"
std::string duration_text(double seconds);
// Three significant digits, no trailing zeros: "0.667", "-1", "440".
std::string short_number(double value);

class readouts {
public:
    readouts(void* object, const zelk::class_info& cls);

    axis_text axis(double sample_rate) const;
    // "trigger up at 0" (a scope in trigger mode), "armed | normal, up at 0.5" (a class with a
    // trigger state); "" for a scope in history mode.
    std::string trigger();
    // "p-p 1.4 | RMS 0.495 | DC 0 | 440 Hz | 2.5 triggers/s" over the samples a screen holds.
    // The frequency is worked out again only with `new_frequency`; otherwise the last one is
    // shown beside the new levels.
    std::string measurements(const sample_tap& tap, double sample_rate, bool new_frequency = true);
    // A message the object sent out of outlet `outlet`, as the session takes it from the host.
    void note_outlet_message(int outlet, const zelk::outlet_message& message);

private:
    double number(const char* name, double fallback) const;
    // Works the trigger rate out again once a second.
    void update_trigger_rate();

    void* object_;
    const zelk::class_info& cls_;
    bool higher_is_up_;          // the class draws range's larger value at the top
    const char* time_divisions_; // the attribute's name in this class
    int state_outlet_ = -1;      // the trigger state's outlet, -1 without one
    std::string state_ = "-";    // the last state the outlet sent
    int64_t bangs_ = 0;          // since the rate was last worked out
    double rate_since_ms_ = -1;
    double trigger_rate_ = 0;
    std::optional<double> frequency_hz_; // the last frequency worked out
};

} // namespace zelk::live
