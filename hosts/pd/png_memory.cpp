// png_memory.cpp -- PNG encoding into memory with zlib, and base64 for Tk.
//
// A box sends a frame to Tk at every paint, so the encoder is made for that: one deflate stream per
// thread and level, reset for each picture instead of made anew (libpng sets up zlib for every
// image, and zlib's quarter of a megabyte of tables, taken from the system and given back each time,
// cost more in page faults than the compression itself), no row filter (the flat background
// compresses anyway at a low level), a palette when the picture has 256 colours or fewer, and the
// whole image deflated in one call.
#include "hosts/pd/png_memory.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <zlib.h>

namespace norv_pd {

namespace {

// One row of opaque ARGB words as RGB bytes; false at the first pixel that is not opaque.
bool rgb_row(const uint32_t* in, int width, unsigned char* out) {
    for (int i = 0; i < width; ++i) {
        uint32_t p = in[i];
        if ((p >> 24) != 255) return false;
        out[3 * i] = static_cast<unsigned char>(p >> 16);
        out[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        out[3 * i + 2] = static_cast<unsigned char>(p);
    }
    return true;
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

// PNG's scanlines of rows [first, first + rows), each led by its filter byte (0: none). A box
// paints its whole rectangle: an opaque picture goes without its alpha, a quarter less to compress,
// send and decode.
bool scanlines(const host_kit::picture& picture, size_t first, size_t rows, std::vector<unsigned char>& raw) {
    const size_t w = static_cast<size_t>(picture.width);
    const uint32_t* pixels = picture.pixels.data() + first * w;
    raw.resize(rows * (1 + 3 * w));
    bool opaque = true;
    for (size_t y = 0; y < rows && opaque; ++y) {
        unsigned char* row = raw.data() + y * (1 + 3 * w);
        row[0] = 0;
        opaque = rgb_row(pixels + y * w, picture.width, row + 1);
    }
    if (opaque) return true;
    raw.resize(rows * (1 + 4 * w));
    for (size_t y = 0; y < rows; ++y) {
        unsigned char* row = raw.data() + y * (1 + 4 * w);
        row[0] = 0;
        unpremultiply_row(pixels + y * w, picture.width, row + 1);
    }
    return false;
}

// The picture as palette indices, one byte a pixel, when it has at most 256 colours (a box's
// flat background, grid and antialiased trace usually have far fewer): a third of the RGB bytes
// to checksum and compress. false, leaving nothing useful, for a picture of more colours.
class palette_builder {
public:
    bool build(const host_kit::picture& picture, size_t first, size_t rows, std::vector<unsigned char>& raw) {
        colours_.clear();
        slots_.fill(slot{});
        const size_t w = static_cast<size_t>(picture.width);
        raw.resize(rows * (1 + w));
        uint32_t last = 0;
        unsigned last_index = 256;
        for (size_t y = 0; y < rows; ++y) {
            unsigned char* row = raw.data() + y * (1 + w);
            row[0] = 0;
            const uint32_t* in = picture.pixels.data() + (first + y) * w;
            for (size_t x = 0; x < w; ++x) {
                const uint32_t p = in[x];
                if (p != last || last_index == 256) {
                    last_index = index_of(p);
                    if (last_index == 256) return false;
                    last = p;
                }
                row[1 + x] = static_cast<unsigned char>(last_index);
            }
        }
        return true;
    }
    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    // A colour and its index side by side, so that a probe reads one place.
    struct slot {
        uint32_t colour = 0;
        uint32_t index = empty;
    };
    static constexpr uint32_t empty = 0xffffffffu;

    // The colour's index, added when new; 256 when a 257th colour comes.
    unsigned index_of(uint32_t p) {
        size_t at = (p * 2654435761u) >> (32 - slot_bits);
        while (true) {
            slot& s = slots_[at];
            if (s.index == empty) {
                if (colours_.size() == 256) return 256;
                s.colour = p;
                s.index = static_cast<uint32_t>(colours_.size());
                colours_.push_back(p);
                return s.index;
            }
            if (s.colour == p) return s.index;
            at = (at + 1) & (slots_.size() - 1);
        }
    }

    static constexpr int slot_bits = 10; // 1024 slots for at most 256 colours: short probes
    std::array<slot, 1u << slot_bits> slots_{};
    std::vector<uint32_t> colours_;
};

void put_u32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
    out[at] = static_cast<unsigned char>(v >> 24);
    out[at + 1] = static_cast<unsigned char>(v >> 16);
    out[at + 2] = static_cast<unsigned char>(v >> 8);
    out[at + 3] = static_cast<unsigned char>(v);
}

// A chunk whose data already sits at out[at + 8 ...]: its length, type and CRC around it.
void close_chunk(std::vector<unsigned char>& out, size_t at, const char* type, size_t length) {
    put_u32(out, at, static_cast<uint32_t>(length));
    for (int i = 0; i < 4; ++i) out[at + 4 + i] = static_cast<unsigned char>(type[i]);
    uLong crc = crc32(0, out.data() + at + 4, static_cast<uInt>(4 + length));
    put_u32(out, at + 8 + length, static_cast<uint32_t>(crc));
}

class deflater {
public:
    explicit deflater(int level) {
        ready_ = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    deflater(const deflater&) = delete;
    deflater& operator=(const deflater&) = delete;

    // Deflates `raw` (a zlib stream) into out[at ...], growing out as needed; the bytes written.
    bool run(const std::vector<unsigned char>& raw, std::vector<unsigned char>& out, size_t at, size_t& written) {
        if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
        const uLong bound = deflateBound(&stream_, static_cast<uLong>(raw.size()));
        out.resize(at + bound + 12);
        stream_.next_in = const_cast<Bytef*>(raw.data());
        stream_.avail_in = static_cast<uInt>(raw.size());
        stream_.next_out = out.data() + at;
        stream_.avail_out = static_cast<uInt>(bound);
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
        written = static_cast<size_t>(stream_.total_out);
        return true;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// Deflate's fixed codes, as they go into the stream (least significant bit first): each code
// bit-reversed, with its length. Literals 0 to 143 have 8 bits from 0x30, 144 to 255 9 bits from
// 0x190; the end of the block and lengths 257 to 279 7 bits from 0, 280 to 287 8 bits from 0xc0.
struct fixed_code {
    uint32_t bits = 0;
    uint32_t length = 0;
};

constexpr uint32_t reversed(uint32_t code, uint32_t length) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

constexpr fixed_code symbol_code(unsigned symbol) {
    if (symbol < 144) return {reversed(0x30 + symbol, 8), 8};
    if (symbol < 256) return {reversed(0x190 + symbol - 144, 9), 9};
    if (symbol < 280) return {reversed(symbol - 256, 7), 7};
    return {reversed(0xc0 + symbol - 280, 8), 8};
}

// For each match length 3 to 258: its symbol's code, then its extra bits, then distance code 0
// (five zero bits: a distance of one byte), all in one.
struct run_codes {
    std::array<fixed_code, 256> literal{};
    std::array<fixed_code, 259> run{};
    fixed_code end{};

    constexpr run_codes() {
        for (unsigned b = 0; b < 256; ++b) literal[b] = symbol_code(b);
        end = symbol_code(256);
        // Deflate's length symbols: 257 + i covers lengths from base[i], with extra[i] bits.
        constexpr unsigned base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        constexpr unsigned extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (unsigned length = 3; length <= 258; ++length) {
            unsigned i = 28;
            while (base[i] > length) --i;
            const fixed_code c = symbol_code(257 + i);
            run[length] = {c.bits | ((length - base[i]) << c.length), c.length + extra[i] + 5};
        }
    }
};

constexpr run_codes codes{};

// Deflates `raw` (a zlib stream) into out[at ...] as one block of fixed codes in which a byte
// repeated three times or more becomes a match one byte back: no match search, no code tables,
// one pass. A box's flat background and the long runs of its rows compress well so, at a fraction
// of what even zlib's fastest level costs; what does not repeat costs at most 9 bits a byte.
bool deflate_runs(const std::vector<unsigned char>& raw, std::vector<unsigned char>& out, size_t at, size_t& written) {
    const size_t n = raw.size();
    out.resize(at + 2 + n + n / 8 + 16); // 9 bits a byte at worst, the header, the end and the sum
    unsigned char* to = out.data() + at;
    *to++ = 0x78;     // deflate, a 32 KiB window
    *to++ = 0x01;     // no dictionary, the fastest compression; a multiple of 31 with the byte before
    uint64_t acc = 3; // the final block (1), of fixed codes (01)
    unsigned filled = 3;
    // Codes are at most 18 bits: with fewer than 32 waiting, the next always fits.
    auto put = [&](fixed_code c) {
        acc |= static_cast<uint64_t>(c.bits) << filled;
        filled += c.length;
        if (filled >= 32) {
            for (int k = 0; k < 4; ++k) to[k] = static_cast<unsigned char>(acc >> (8 * k));
            to += 4;
            acc >>= 32;
            filled -= 32;
        }
    };
    const unsigned char* in = raw.data();
    size_t i = 0;
    if (n > 0) put(codes.literal[in[i++]]);
    while (i < n) {
        const unsigned char byte = in[i];
        if (byte == in[i - 1]) {
            size_t run = 1;
            const size_t most = std::min<size_t>(258, n - i);
            while (run < most && in[i + run] == byte) ++run;
            if (run >= 3) {
                put(codes.run[run]);
                i += run;
                continue;
            }
        }
        put(codes.literal[byte]);
        ++i;
    }
    put(codes.end);
    for (; filled > 0; filled = filled > 8 ? filled - 8 : 0) {
        *to++ = static_cast<unsigned char>(acc);
        acc >>= 8;
    }
    const uLong sum = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(n));
    for (int shift = 24; shift >= 0; shift -= 8) *to++ = static_cast<unsigned char>(sum >> shift);
    written = static_cast<size_t>(to - (out.data() + at));
    return true;
}

// What one thread's encoding keeps from picture to picture: the deflate streams, one per level,
// and the buffers, grown once.
struct encoder_state {
    std::array<std::unique_ptr<deflater>, 10> streams;
    std::vector<unsigned char> raw;
    palette_builder palette;

    deflater* stream(int level) {
        if (level < 0 || level > 9) return nullptr;
        std::unique_ptr<deflater>& z = streams[static_cast<size_t>(level)];
        if (!z) z = std::make_unique<deflater>(level);
        return z.get();
    }
};

// Encoding happens on Pd's thread; one state per thread keeps any other caller safe too. Fetched
// once per picture and passed on by reference: the thread-local lookup stays out of the pixel loops.
[[gnu::noinline]] encoder_state& this_threads_encoder() {
    thread_local encoder_state state;
    return state;
}

// zlib's level, or runs_only for deflate_runs.
constexpr int runs_only = -1;

bool encode_rows(const host_kit::picture& picture, int first_row, int rows, int level,
                 std::vector<unsigned char>& out) {
    out.clear();
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return false;
    if (first_row < 0 || rows <= 0 || rows > picture.height - first_row) return false;
    // The rows are at most 4 * 16384 + 1 bytes wide, the picture within what one deflate call takes.
    const uint64_t raw_bytes = static_cast<uint64_t>(rows) * (1 + 4 * static_cast<uint64_t>(picture.width));
    if (picture.width > 0x7fffffff / 4 || raw_bytes > 0x7fffffffu) return false;
    encoder_state& state = this_threads_encoder();
    deflater* z = level == runs_only ? nullptr : state.stream(level);
    if (z == nullptr && level != runs_only) return false;
    std::vector<unsigned char>& raw = state.raw;
    palette_builder& palette = state.palette;
    const size_t first = static_cast<size_t>(first_row), count = static_cast<size_t>(rows);
    const bool indexed = palette.build(picture, first, count, raw);
    const bool rgb = !indexed && scanlines(picture, first, count, raw);

    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(signature, signature + 8);
    // IHDR: width, height, bit depth 8, colour type 2 (RGB) or 6 (RGBA), deflate, no filter
    // method beyond the standard one, not interlaced.
    const size_t ihdr = out.size();
    out.resize(ihdr + 12 + 13);
    put_u32(out, ihdr + 8, static_cast<uint32_t>(picture.width));
    put_u32(out, ihdr + 12, static_cast<uint32_t>(rows));
    out[ihdr + 16] = 8;
    out[ihdr + 17] = indexed ? 3 : rgb ? 2 : 6;
    out[ihdr + 18] = 0;
    out[ihdr + 19] = 0;
    out[ihdr + 20] = 0;
    close_chunk(out, ihdr, "IHDR", 13);

    if (indexed) {
        // PLTE: each colour as straight RGB; tRNS: their alphas, when any is not opaque.
        const std::vector<uint32_t>& colours = palette.colours();
        const size_t n = colours.size();
        const size_t plte = out.size();
        out.resize(plte + 12 + 3 * n);
        std::array<unsigned char, 256> alphas{};
        bool translucent = false;
        for (size_t i = 0; i < n; ++i) {
            unsigned char rgba[4];
            unpremultiply_row(&colours[i], 1, rgba);
            out[plte + 8 + 3 * i] = rgba[0];
            out[plte + 8 + 3 * i + 1] = rgba[1];
            out[plte + 8 + 3 * i + 2] = rgba[2];
            alphas[i] = rgba[3];
            translucent = translucent || rgba[3] != 255;
        }
        close_chunk(out, plte, "PLTE", 3 * n);
        if (translucent) {
            const size_t trns = out.size();
            out.resize(trns + 12 + n);
            std::copy(alphas.begin(), alphas.begin() + static_cast<std::ptrdiff_t>(n),
                      out.begin() + static_cast<std::ptrdiff_t>(trns + 8));
            close_chunk(out, trns, "tRNS", n);
        }
    }

    const size_t idat = out.size();
    size_t compressed = 0;
    if (!(z != nullptr ? z->run(raw, out, idat + 8, compressed) : deflate_runs(raw, out, idat + 8, compressed))) {
        out.clear();
        return false;
    }
    out.resize(idat + 12 + compressed);
    close_chunk(out, idat, "IDAT", compressed);

    const size_t iend = out.size();
    out.resize(iend + 12);
    close_chunk(out, iend, "IEND", 0);
    return true;
}

} // namespace

bool encode_png(const host_kit::picture& picture, int level, std::vector<unsigned char>& out) {
    return encode_png_rows(picture, 0, picture.height, level, out);
}

bool encode_png_rows(const host_kit::picture& picture, int first_row, int rows, int level,
                     std::vector<unsigned char>& out) {
    if (level < 0 || level > 9) {
        out.clear();
        return false;
    }
    return encode_rows(picture, first_row, rows, level, out);
}

bool encode_png_rows_by_runs(const host_kit::picture& picture, int first_row, int rows,
                             std::vector<unsigned char>& out) {
    return encode_rows(picture, first_row, rows, runs_only, out);
}

std::string base64(const std::vector<unsigned char>& bytes) {
    std::string text;
    append_base64(bytes, text);
    return text;
}

void append_base64(const std::vector<unsigned char>& bytes, std::string& text) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = text.size();
    text.resize(start + (bytes.size() + 2) / 3 * 4);
    char* to = text.data() + start;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *to++ = digits[v >> 18];
        *to++ = digits[(v >> 12) & 63];
        *to++ = digits[(v >> 6) & 63];
        *to++ = digits[v & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
        *to++ = digits[v >> 18];
        *to++ = digits[(v >> 12) & 63];
        *to++ = i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        *to++ = '=';
    }
}

} // namespace norv_pd
