// vector_operator.h -- audio hookup: the host's "dsp64" set-up, the per-block trampoline that
// reaches the user's perform(), and the release of the audio part.
//
// Threads: "dsp64" and the release run on the main thread; the trampoline and perform() run on
// the audio thread, which never blocks, never allocates and never calls the host. The only state
// the two sides share is written at audio set-up (sample rate, signal_connected flags).
#pragma once

#include "framework/host_method_call.h"
#include "framework/instance_block.h"
#include "framework/object_base.h"
#include "framework/outlet.h"
#include "framework/port.h"
#include "framework/symbol.h"
#include "host/host.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace quaddle::mirt {

// What perform() receives for each direction: one pointer per channel to its frames.
struct signal_block {
    double** channels; // channel_count entries
    int32_t channel_count;
    int32_t frame_count; // the same for input and output
};

template <class T>
void dsp64_callback(void* object, void* chain, int16_t* counts, double sample_rate, int64_t max_vector, int64_t flags);

class vector_operator_base {
public:
    // The slots below keep the class's specified order: slot N is its Nth virtual operation.
    // Slot 0: processes one block. Audio thread: must not block, allocate or call the host.
    virtual void perform(signal_block& in, signal_block& out) = 0;

    // Main thread.
    virtual ~vector_operator_base() = default;

    // The host's sample rate in Hz, refreshed at every audio set-up. Any thread.
    double sample_rate() const { return sample_rate_.load(std::memory_order_relaxed); }
    // The host's vector size in frames when the object was built. Any thread.
    int32_t vector_size() const { return vector_size_; }

protected:
    // Main thread: from the user constructor before its own members.
    vector_operator_base() : sample_rate_{static_cast<double>(host_sample_rate())}, vector_size_{host_vector_size()} {}
    vector_operator_base(const vector_operator_base&) = delete;
    vector_operator_base& operator=(const vector_operator_base&) = delete;

private:
    template <class T>
    friend void dsp64_callback(void*, void*, int16_t*, double, int64_t, int64_t);

    std::atomic<double> sample_rate_; // written at audio set-up only
    int32_t vector_size_;
};

// The base of every user class that processes audio.
template <int kind = 0>
class vector_operator : public vector_operator_base {};

// The per-block routine installed through the chain's "dsp_add64". Builds both blocks on the
// stack and makes one virtual call. Audio thread.
template <class T>
void perform_trampoline(void* object, void* /*chain*/, double** ins, int64_t num_ins, double** outs, int64_t num_outs,
                        int64_t frames, int64_t /*flags*/, void* /*user_data*/) {
    signal_block in{ins, static_cast<int32_t>(num_ins), static_cast<int32_t>(frames)};
    signal_block out{outs, static_cast<int32_t>(num_outs), static_cast<int32_t>(frames)};
    static_cast<vector_operator_base&>(instance_block<T>::object(object)).perform(in, out);
}

// The host's "dsp64" method (host type 9), at every audio set-up: refreshes the sample rate and
// the inlets' signal_connected flags, then installs the trampoline with the audio chain. Main
// thread.
//
// counts holds one entry per signal inlet, then one per signal outlet, and nothing else. Every
// inlet was set up as a signal inlet (host_dsp_setup), but every outlet is a message outlet made
// with host_outlet_new: it has no entry, so the table ends with the inlets' entries and an
// outlet's signal_connected stays false. Reading an entry per outlet would read past the table.
template <class T>
void dsp64_callback(void* object, void* chain, int16_t* counts, double sample_rate, int64_t /*max_vector*/,
                    int64_t /*flags*/) {
    T& user = instance_block<T>::object(object);
    const object_base& base = user;

    if constexpr (std::is_base_of_v<vector_operator_base, T>)
        static_cast<vector_operator_base&>(user).sample_rate_.store(sample_rate, std::memory_order_relaxed);

    if (counts != nullptr) {
        const auto& ins = base.inlets();
        for (std::size_t i = 0; i < ins.size(); ++i)
            ins[i]->signal_connected.store(counts[i] != 0, std::memory_order_relaxed);
    }

    if constexpr (std::is_base_of_v<vector_operator_base, T>) {
        using dsp_add64 = void(void* chain, void* object, host_perform_routine perform, int64_t flags, void* user_data);
        static const symbol dsp_add64_selector{"dsp_add64"};
        const auto add = host_method_as<dsp_add64>(host_object_direct_method(chain, dsp_add64_selector));
        if (add == nullptr) return; // a chain that takes no per-block routines: the object stays silent
        void* const target = host_object_direct_target(chain, dsp_add64_selector);
        add(target, object, &perform_trampoline<T>, 0, nullptr);
    }
}

// Releases the audio part of an instance (the box's, for box objects), then destroys the user
// object in place; the host frees the block afterwards. Main thread.
template <class T>
void release_audio(void* object) {
    T& user = instance_block<T>::object(object);
    if (static_cast<const object_base&>(user).has_box())
        host_box_dsp_free(object);
    else
        host_dsp_free(object);
    std::destroy_at(&user);
}

} // namespace quaddle::mirt
