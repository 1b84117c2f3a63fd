#pragma once
// The capture strategy interface: decides which incoming samples the scope shows.

#include <cstddef>
#include <cstdint>
#include <vector>

class norv_scope_base;

// The shown samples in place, oldest first, as at most two contiguous runs: all of `first`, then
// all of `second` (a ring's older and newer part).
struct shown_runs {
    const double* first = nullptr;
    std::size_t first_count = 0;
    const double* second = nullptr;
    std::size_t second_count = 0;

    std::size_t size() const noexcept { return first_count + second_count; }
};

// Capture lengths are limited to what the signed 32-bit display index of get() can address;
// resize() refuses longer ones as an allocation failure (std::bad_array_new_length).
inline constexpr std::uint64_t max_capture_length = std::uint64_t{1} << 31;

// Abstract base of the history and trigger strategies. A capturer owns its buffers and is used on
// the main thread only (drain, "samples" setter, painting); it holds no locks and needs none.
class ScopeCapturer {
public:
    // Main thread. `owner` is the scope that creates the capturer and outlives it.
    explicit ScopeCapturer(norv_scope_base* owner) noexcept : owner(owner) {}
    virtual ~ScopeCapturer() = default;

    ScopeCapturer(const ScopeCapturer&) = delete;
    ScopeCapturer& operator=(const ScopeCapturer&) = delete;

    // Main thread. Sets the capture length; throws std::bad_alloc (the capturer unchanged) when
    // the buffers cannot be allocated.
    virtual void resize(std::uint64_t count) = 0;
    // Main thread. Takes one sample of the first signal and its trigger value. Never allocates.
    virtual void process(double value, double trigger_value) = 0;
    // Main thread. Takes `count` pairs, values[i] with trigger_values[i], exactly as that many
    // process calls in order would; the drain calls it once per run it takes out of the FIFOs. The
    // strategies override it with the same loop over their own, inlined, process. Never allocates.
    // What process sends to the owner may come back into this capturer before the run is over
    // (see norv_scope_base::drain), so nothing read from the buffers is kept across those calls.
    virtual void process_run(const double* values, const double* trigger_values, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) process(values[i], trigger_values[i]);
    }
    // Main thread. The capture length.
    virtual std::uint64_t size() const = 0;
    // Main thread. The buffer that is shown (the drawing code reads its length).
    virtual const std::vector<double>& drawing_buffer() const = 0;
    // Main thread. Shown sample number `index`, oldest first; the caller passes 0..size()-1.
    virtual double get(std::int32_t index) const = 0;
    // Main thread. The samples get() reads, in place and in the same order, so a reader needs no
    // call per sample; valid until the capturer next changes. A strategy that cannot offer them
    // answers no runs (size 0), and readers then go through get().
    virtual shown_runs shown_samples() const { return {}; }

protected:
    norv_scope_base* const owner; // not owned; set at construction and never changed
};
