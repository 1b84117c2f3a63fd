// webp_animation.h -- an animated WebP that browsers play, from the frames of a render.
//
// Frames are encoded losslessly (a scope trace is flat colour and thin lines, which lossy
// coding smears) with libwebpmux's WebPAnimEncoder, looping forever. Consecutive identical
// frames are merged by the encoder into one longer frame. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zelk::cli {

// Premultiplied ARGB words, row after row: the pixel format of zelk::image.
struct argb_frame {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;
};

class webp_animation {
public:
    webp_animation();
    ~webp_animation();
    webp_animation(const webp_animation&) = delete;
    webp_animation& operator=(const webp_animation&) = delete;

    // Adds a frame shown from `timestamp_ms` on. The first frame fixes the size; frames must
    // come in increasing time. Throws usage_error when the encoder refuses the frame.
    void add(const argb_frame& frame, int64_t timestamp_ms);
    int64_t frames() const { return frames_; }
    // The finished file; `end_ms` is when the last frame stops showing. Throws usage_error.
    std::vector<uint8_t> finish(int64_t end_ms);

private:
    struct encoder;
    std::unique_ptr<encoder> encoder_;
    int width_ = 0;
    int height_ = 0;
    int64_t frames_ = 0;
};

// Straight (not premultiplied) ARGB, as WebP stores it.
uint32_t unpremultiply(uint32_t premultiplied_argb);

} // namespace zelk::cli
