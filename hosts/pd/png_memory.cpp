// png_memory.cpp -- PNG encoding into memory with libpng, and base64 for Tk.
#include "hosts/pd/png_memory.h"

#include <csetjmp>
#include <cstdint>
#include <png.h>

namespace norv_pd {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

bool opaque(const host_kit::picture& picture) {
    for (uint32_t p : picture.pixels)
        if ((p >> 24) != 255) return false;
    return true;
}

// One row of opaque ARGB words as RGB bytes.
void rgb_row(const uint32_t* in, int width, unsigned char* out) {
    for (int i = 0; i < width; ++i) {
        uint32_t p = in[i];
        out[3 * i] = static_cast<unsigned char>(p >> 16);
        out[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        out[3 * i + 2] = static_cast<unsigned char>(p);
    }
}

// One row of premultiplied ARGB words as straight RGBA bytes.
void unpremultiply_row(const uint32_t* in, int width, unsigned char* out) {
    for (int i = 0; i < width; ++i) {
        uint32_t p = in[i];
        unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (a != 0 && a != 255) {
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
        }
        out[4 * i] = static_cast<unsigned char>(r > 255 ? 255 : r);
        out[4 * i + 1] = static_cast<unsigned char>(g > 255 ? 255 : g);
        out[4 * i + 2] = static_cast<unsigned char>(b > 255 ? 255 : b);
        out[4 * i + 3] = static_cast<unsigned char>(a);
    }
}

} // namespace

bool encode_png(const host_kit::picture& picture, int level, std::vector<unsigned char>& out) {
    out.clear();
    if (picture.width <= 0 || picture.height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A box paints its whole rectangle: an opaque picture goes without its alpha, a quarter less
    // to compress, send and decode.
    const bool rgb = opaque(picture);
    std::vector<unsigned char> row(static_cast<size_t>(picture.width) * (rgb ? 3 : 4));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return false;
    }
    png_set_write_fn(png, &out, &append_bytes, &no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // Filtering costs more than it saves at low levels: the box's flat background compresses anyway.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* line = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        if (rgb)
            rgb_row(line, picture.width, row.data());
        else
            unpremultiply_row(line, picture.width, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += digits[v >> 18];
        text += digits[(v >> 12) & 63];
        text += digits[(v >> 6) & 63];
        text += digits[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
        text += digits[v >> 18];
        text += digits[(v >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

} // namespace norv_pd
