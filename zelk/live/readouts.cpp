/*
 * Turns the scope's attributes, its outlet messages and its newest samples into the short texts
 * shown around the box. The axis and trigger texts read the attributes afresh on each call, so a
 * changed attribute shows at the next refresh. Outlet messages instead leave state behind, a bang
 * count and the last trigger state, which later calls turn into text. The trigger rate moves on
 * only when the trigger or measurements text is asked for, as there is no timer here.
 */
#include "zelk/live/readouts.h"

#include "zelk/cli/run/attribute_check.h"
#include "zelk/cli/run/measure.h"
#include "zelk/cli/run/run_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelk::live {
namespace {

// How often the trigger rate is worked out again: long enough to count a slow trigger.
constexpr double rate_every_ms = 1000;

std::string with_unit(double value, const char* unit) { return short_number(value) + " " + unit; }

} // namespace

std::string short_number(double value) {
    if (!std::isfinite(value)) return "-";
    // Also catches negative zero, which printf would write as "-0".
    if (std::fabs(value) < 1e-12) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string duration_text(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return "-";
    if (seconds >= 1) return with_unit(seconds, "s");
    if (seconds >= 1e-3) return with_unit(seconds * 1e3, "ms");
    return with_unit(seconds * 1e6, "µs");
}

// Keeps the pointer and the class reference without owning them, so both must outlive this object.
// The two attribute names tried for the time divisions differ by one letter and must match what
// the class declares.
readouts::readouts(void* object, const zelk::class_info& cls)
    : object_(object),
      cls_(cls),
      // norv.scope~ draws the first value of range at the top; the bench scope the larger one.
      higher_is_up_(zelk::cli::find_attribute(cls, "trigger_mode") != nullptr),
      time_divisions_(zelk::cli::find_attribute(cls, "horizontal_divisions") != nullptr ? "horizontal_divisions"
                                                                                        : "horizonal_divisions") {
    // Outlet 1 counts as the state outlet only if the object really has a second outlet; otherwise
    // the index stays -1.
    if (zelk::cli::find_attribute(cls, "trigger_mode") != nullptr && zelk::outlet_count(object) >= 2) state_outlet_ = 1;
}

double readouts::number(const char* name, double fallback) const {
    return zelk::cli::attribute_number(object_, name, fallback);
}

axis_text readouts::axis(double sample_rate) const {
    axis_text text;
    const double samples = number("samples", 0);
    const double across = std::max(1.0, number(time_divisions_, 1));
    // At least one division, so the divisions below never meet a zero.
    const double down = std::max(1.0, number("vertical_divisions", 1));
    // Without a sample rate this is 0, which duration_text shows as "-".
    const double screen_s = sample_rate > 0 ? samples / sample_rate : 0;
    double first = -1, second = 1;
    if (auto range = zelk::attr_get(object_, "range"); range && range->size() >= 2) {
        first = zelk::cli::number_of((*range)[0]).value_or(first);
        second = zelk::cli::number_of((*range)[1]).value_or(second);
    }
    // 48000 samples at 48000 Hz over 10 divisions give "100 ms/div, 1 s per screen"; a range of -1
    // to 1 over 4 divisions adds "0.5 per div".
    text.scale = duration_text(screen_s / across) + "/div, " + duration_text(screen_s) + " per screen | " +
                 short_number(std::fabs(second - first) / down) + " per div";
    if (higher_is_up_) {
        text.top = short_number(std::max(first, second));
        text.bottom = short_number(std::min(first, second));
    } else {
        text.top = short_number(first);
        text.bottom = short_number(second);
    }
    return text;
}

void readouts::note_outlet_message(int outlet, const zelk::outlet_message& message) {
    if (outlet == 0 && message.selector == "bang") ++bangs_;
    // The state is the first argument, or the selector itself when the message has none.
    if (outlet == state_outlet_)
        state_ = message.args.empty() ? message.selector : zelk::atoms_to_string({message.args.front()});
}

void readouts::update_trigger_rate() {
    const double now = zelk::now_ms();
    if (rate_since_ms_ < 0) rate_since_ms_ = now;
    if (now - rate_since_ms_ >= rate_every_ms) {
        // Divides by the time really elapsed, so a late call does not skew the rate: 5 bangs in
        // 2000 ms give 2.5.
        trigger_rate_ = static_cast<double>(bangs_) * 1000.0 / (now - rate_since_ms_);
        bangs_ = 0;
        rate_since_ms_ = now;
    }
}

std::string readouts::trigger() {
    update_trigger_rate();
    auto choice = [&](const char* name) -> std::string {
        const zelk::attribute_info* attribute = zelk::cli::find_attribute(cls_, name);
        if (attribute == nullptr) return {};
        std::vector<std::string> names = zelk::cli::enum_names(*attribute);
        std::optional<zelk::atom_list> value = zelk::attr_get(object_, name);
        if (!value || value->empty()) return {};
        if ((*value)[0].kind == HOST_ATOM_SYMBOL) return zelk::atoms_to_string({(*value)[0]});
        // An enum may read back as an index; negatives are raised to 0 before the cast, since
        // converting them to size_t is undefined.
        auto index = static_cast<size_t>(std::max(0.0, zelk::cli::number_of((*value)[0]).value_or(0)));
        return index < names.size() ? names[index] : std::string();
    };
    const std::string level = choice("trigger_direction") + " at " + short_number(number("trigger_threshold", 0));
    if (state_outlet_ >= 0) return "trigger " + state_ + " | " + choice("trigger_mode") + ", " + level;
    if (choice("mode") == "trigger") return "trigger " + level;
    return {};
}

std::string readouts::measurements(const sample_tap& tap, double sample_rate, bool new_frequency) {
    update_trigger_rate();
    const auto wanted = static_cast<size_t>(std::max(1.0, number("samples", 1)));
    std::vector<double> newest = tap.newest(wanted);
    const zelk::cli::measurements m =
        new_frequency ? zelk::cli::measure_samples(newest, sample_rate) : zelk::cli::measure_levels(newest);
    // A levels-only pass must not overwrite the stored frequency; a full pass that finds none
    // clears it.
    if (new_frequency) frequency_hz_ = m.frequency_hz;
    auto shown = [](const std::optional<double>& value) { return value ? short_number(*value) : std::string("-"); };
    return "p-p " + shown(m.peak_to_peak) + " | RMS " + shown(m.rms) + " | DC " + shown(m.mean) + " | " +
           (frequency_hz_ ? short_number(*frequency_hz_) + " Hz" : std::string("no frequency")) + " | " +
           short_number(trigger_rate_) + " triggers/s";
}

} // namespace zelk::live
