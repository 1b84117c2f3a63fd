// plain.h -- a small class with audio but no box: two signal inlets, one outlet. Its prototype can
// be told to fail, so that a failed registration and its retry can be watched.
#pragma once

#include "framework/mirt.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace plain {

using namespace quaddle::mirt;

// Set while the prototype is to fail. Main thread.
inline bool refuse_prototype = false;

// What perform() saw last. Written on the audio thread (the calling thread in virtual time), read
// by the test after the blocks.
struct audio_view {
    std::atomic<int> blocks{0};
    std::atomic<int> frames{-1};
    std::atomic<int> in_channels{-1};
    std::atomic<int> out_channels{-1};
    std::atomic<bool> right_connected{false}; // the second inlet's flag, as perform reads it
};

class mirt_plain : public object<mirt_plain>, public vector_operator<> {
public:
    int32_t skip_reference_page = 1;

    explicit mirt_plain(const atoms& args = {}) : creation_args{args} {
        if (refuse_prototype && host_object() == nullptr) throw std::runtime_error("plain: no prototype today");
    }

    void perform(signal_block& in, signal_block& out) override {
        seen.in_channels.store(in.channel_count);
        seen.out_channels.store(out.channel_count);
        seen.frames.store(in.frame_count);
        seen.right_connected.store(right.signal_connected);
        seen.blocks.fetch_add(1);
    }

    atoms creation_args;
    audio_view seen;
    inlet<> left{this, "(signal) left in"};
    inlet<> right{this, "(signal) right in"};
    outlet<> out{this, "(list) out"};
    attribute<double> level{this, "level", 1.0, "Level", "A level"};
};

} // namespace plain

inline plain::mirt_plain& plain_of(void* host_object) {
    return quaddle::mirt::instance_block<plain::mirt_plain>::object(host_object);
}
