// send_rate.h -- how the canvas deflates a frame, from the bytes it sent Tk in the last second.
// Runs alone (encode_png_rows_by_runs) cost Pd's thread the least, for about twice zlib's bytes;
// but Tk's one thread decodes the frames of every box, and when many boxes send noisy frames the
// bytes are its bottleneck (64 boxes of noise cost Tk two and a half times as much as with zlib).
// So past the first rate the canvas takes zlib's fastest level, and comes back to runs only below
// the second, which leaves room for runs' larger frames: a rate between the two does not switch
// the encoder every second. Pd's thread.
#pragma once

#include <cstddef>

namespace norv_pd {

class send_rate {
public:
    static constexpr double zlib_above_bytes_per_second = 8e6;
    static constexpr double runs_below_bytes_per_second = 4e6;

    // Whether the frame to send at `now_ms` (Pd's logical time) goes as runs; each second looks
    // at what the one before it sent, and a second with nothing sent counts as none.
    bool prefer_runs(double now_ms) {
        if (now_ms - second_start_ms_ >= 1000.0) {
            const double last = now_ms - second_start_ms_ < 2000.0 ? bytes_this_second_ : 0;
            if (runs_ && last > zlib_above_bytes_per_second) runs_ = false;
            if (!runs_ && last < runs_below_bytes_per_second) runs_ = true;
            bytes_this_second_ = 0;
            second_start_ms_ = now_ms;
        }
        return runs_;
    }
    void sent(size_t bytes) { bytes_this_second_ += static_cast<double>(bytes); }

private:
    double second_start_ms_ = -1e300; // the start of the second being counted
    double bytes_this_second_ = 0;    // sent since then
    bool runs_ = true;
};

} // namespace norv_pd
