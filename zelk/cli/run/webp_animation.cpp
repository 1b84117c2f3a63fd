/*
 * Builds an animated WebP in memory from premultiplied ARGB frames by way of libwebp's animation
 * encoder. The first add() creates that encoder and fixes the canvas size; each later frame is
 * checked against the size, converted to straight alpha and handed over with its start time. A
 * single finish() then closes the last frame and returns the file's bytes. Failures surface as
 * usage_error, with libwebp's own message where the encoder has one.
 */
#include "zelk/cli/run/webp_animation.h"

#include "zelk/cli/text/usage_error.h"

#include <string>
#include <webp/encode.h>
#include <webp/mux.h>

namespace zelk::cli {

// Defined here so that the header needs no libwebp types. The handle stays null until the first
// add(), which is also how finish() knows that there is nothing to assemble.
struct webp_animation::encoder {
    WebPAnimEncoder* handle = nullptr;
    ~encoder() {
        if (handle != nullptr) WebPAnimEncoderDelete(handle);
    }
};

uint32_t unpremultiply(uint32_t argb) {
    uint32_t alpha = argb >> 24;
    // Returning early also keeps alpha 0 out of the division below.
    if (alpha == 0) return 0;
    if (alpha == 255) return argb;
    auto channel = [&](int shift) {
        uint32_t c = (argb >> shift) & 0xff;
        // Adding half of alpha rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128
        // = 128.
        uint32_t straight = (c * 255 + alpha / 2) / alpha;
        // A channel larger than its alpha would pass 255 and spill into the neighbouring channel's
        // bits.
        return (straight > 255 ? 255u : straight) << shift;
    };
    return (alpha << 24) | channel(16) | channel(8) | channel(0);
}

webp_animation::webp_animation() : encoder_(std::make_unique<encoder>()) {}

// Defaulted here because unique_ptr can delete encoder only where its type is complete.
webp_animation::~webp_animation() = default;

void webp_animation::add(const argb_frame& frame, int64_t timestamp_ms) {
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels == nullptr) {
        throw usage_error("cannot encode an empty frame into the animation");
    }
    if (encoder_->handle == nullptr) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) throw usage_error("this libwebp cannot encode animations");
        options.anim_params.loop_count = 0;
        options.anim_params.bgcolor = 0x00000000;
        encoder_->handle = WebPAnimEncoderNew(frame.width, frame.height, &options);
        if (encoder_->handle == nullptr) throw usage_error("cannot start the animation encoder");
        width_ = frame.width;
        height_ = frame.height;
    }
    if (frame.width != width_ || frame.height != height_) {
        throw usage_error("animation frames changed size from " + std::to_string(width_) + "x" +
                          std::to_string(height_) + " to " + std::to_string(frame.width) + "x" +
                          std::to_string(frame.height));
    }

    WebPConfig config;
    if (!WebPConfigInit(&config)) throw usage_error("this libwebp cannot encode animations");
    config.lossless = 1;
    config.quality = 75; // lossless effort: a good size at a fraction of the slowest setting
    config.method = 4;
    config.exact = 1; // keep the colour under transparent corners as drawn

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw usage_error("this libwebp cannot encode animations");
    // Must be set before WebPPictureAlloc, which then allocates the argb plane that the loop
    // fills.
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    if (!WebPPictureAlloc(&picture)) throw usage_error("out of memory encoding the animation");
    for (int y = 0; y < frame.height; ++y) {
        const uint32_t* row = frame.pixels + static_cast<size_t>(y) * frame.width;
        // The picture's rows are argb_stride words apart, which need not equal the width, while
        // the source rows are packed.
        uint32_t* out = picture.argb + static_cast<size_t>(y) * picture.argb_stride;
        for (int x = 0; x < frame.width; ++x) out[x] = unpremultiply(row[x]);
    }
    // libwebp takes times as int, so a timestamp has to stay within 2147483647 ms.
    int ok = WebPAnimEncoderAdd(encoder_->handle, &picture, static_cast<int>(timestamp_ms), &config);
    // Freed before the result is looked at, so that the throw below does not leak the picture.
    WebPPictureFree(&picture);
    if (!ok) {
        throw usage_error(std::string("cannot encode the animation: ") + WebPAnimEncoderGetError(encoder_->handle));
    }
    // Counts frames accepted, including those the encoder merges.
    ++frames_;
}

std::vector<uint8_t> webp_animation::finish(int64_t end_ms) {
    if (encoder_->handle == nullptr) throw usage_error("the animation has no frames");
    // A null frame marks the end and gives the last frame its duration; it has to come before
    // assembling.
    if (!WebPAnimEncoderAdd(encoder_->handle, nullptr, static_cast<int>(end_ms), nullptr)) {
        throw usage_error(std::string("cannot encode the animation: ") + WebPAnimEncoderGetError(encoder_->handle));
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_->handle, &data)) {
        throw usage_error(std::string("cannot assemble the animation: ") + WebPAnimEncoderGetError(encoder_->handle));
    }
    // The assembled buffer belongs to libwebp, so it is copied out before being released.
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

} // namespace zelk::cli
