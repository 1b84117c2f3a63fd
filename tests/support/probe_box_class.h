// probe_box_class.h -- a small box class with audio on the framework, used to drive ports, timers, queues,
// box events, registration and creation through the reference host.
//
// Two signal inlets, two outlets (the first untyped, the second "bang"), one re-arming timer, one
// queue, a few messages. What its routines see is written to probe_log(), which outlives every
// instance so that a test can tell whether anything reached an object after it was freed.
#pragma once

#include "framework/mirt.h"
#include "zelk/runtime/zelk.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

using namespace quaddle::mirt;

struct log {
    std::vector<double> tick_times; // host time of each timer tick
    int queue_runs = 0;
    int deferred_runs = 0;
    std::vector<ui_event> mouse_downs;
    std::vector<atoms> paints; // the arguments of each "paint"
    std::vector<host_rect> oksize_proposals;
    std::vector<atoms> tint_sets; // every value applied to "tint"

    void clear() { *this = log{}; }
};

inline log& probe_log() {
    static log l;
    return l;
}

// Class-level events, once per process.
struct class_log {
    int setup_calls = 0;            // "zelkclass_setup"
    void* setup_argument = nullptr; // the object atom it got
};

inline class_log& probe_class_log() {
    static class_log l;
    return l;
}

class mirt_probe : public object<mirt_probe>, public vector_operator<>, public ui_operator<120, 40> {
public:
    static constexpr const char* class_tags = "ui, test";
    int32_t skip_reference_page = 1;

    // A creation argument "fail" makes the constructor throw, after the box already exists.
    explicit mirt_probe(const atoms& args = {}) : ui_operator{this, args}, creation_args{args} {
        if (!args.empty() && args.front().kind() == HOST_ATOM_SYMBOL && args.front().text() == "fail")
            throw std::runtime_error("probe: asked to fail");
        // "tint" follows the host's value of the same name before every paint.
        add_color_attribute({symbol{"tint"}, &tint});
    }

    ~mirt_probe() override { ticker.stop(); }

    // Its audio is tested through the class without a box; a box class with audio only needs
    // to exist here.
    void perform(signal_block&, signal_block&) override {}

    atoms creation_args;
    double tick_period = 0.0;
    int tick_limit = 0;

    inlet<> left{this, "(signal) left in"};
    inlet<> right{this, "(signal) right in"};
    outlet<> first{this, "(anything) first out"};
    // 300 characters, longer than the host's tooltip buffer.
    outlet<> second{this, "(bang) second out " + std::string(282, '.'), "bang"};

    attribute<double> level{this, "level", 1.0, "Level", "How loud the probe thinks it is"};
    attribute<std::vector<double>> tint{
        this, "tint", {0.25, 0.5, 0.75, 1.0}, "Tint", "A colour", [](const atoms& args, int) -> atoms {
            probe_log().tint_sets.push_back(args);
            return args;
        }};

    timer ticker{this, [this](const atoms&, int) -> atoms {
                     probe_log().tick_times.push_back(zelk::now_ms());
                     if (static_cast<int>(probe_log().tick_times.size()) < tick_limit) ticker.delay(tick_period);
                     return {};
                 }};
    queue poker{this, [](const atoms&, int) -> atoms {
                    ++probe_log().queue_runs;
                    return {};
                }};

    // (period ms, tick count): the timer fires that many times, re-arming itself each time.
    message<> start{this, "start", [this](const atoms& args, int) -> atoms {
                        tick_period = args.at(0);
                        tick_limit = args.at(1);
                        ticker.delay(tick_period);
                        return {};
                    }};
    message<> poke{this, "poke", [this](const atoms&, int) -> atoms {
                       poker.set();
                       poker.set();
                       poker.set();
                       return {};
                   }};
    message<> later{this, "later", [](const atoms&, int) -> atoms {
                        ++probe_log().deferred_runs;
                        return {};
                    }};
    message<> paint{this, "paint", [](const atoms& args, int) -> atoms {
                        probe_log().paints.push_back(args);
                        return {};
                    }};
    // Keeps the box at least 50 wide.
    message<> oksize{this, "oksize", [](const atoms& args, int) -> atoms {
                         auto* rect = static_cast<host_rect*>(static_cast<void*>(args.at(0)));
                         probe_log().oksize_proposals.push_back(*rect);
                         if (rect->width < 50) rect->width = 50;
                         return {atom{1}};
                     }};
    message<> mousedown{this, "mousedown", [](const atoms& args, int) -> atoms {
                            if (const ui_event* e = ui_event::from(args)) probe_log().mouse_downs.push_back(*e);
                            return {};
                        }};
    // Leaves a mark in the class: a method only this handler adds.
    message<> zelkclass_setup{this, "zelkclass_setup", [](const atoms& args, int) -> atoms {
                                  ++probe_class_log().setup_calls;
                                  probe_class_log().setup_argument = args.at(0);
                                  host_class_add_method(static_cast<host_class*>(static_cast<void*>(args.at(0))),
                                                        reinterpret_cast<host_method>(&setup_mark), "probe_setup_mark",
                                                        HOST_ARG_PRIVATE);
                                  return {};
                              }};

private:
    static void setup_mark(void*) {}
};

} // namespace probe

// The host object of a probe and its user object.
inline probe::mirt_probe& probe_of(void* host_object) {
    return quaddle::mirt::instance_block<probe::mirt_probe>::object(host_object);
}
