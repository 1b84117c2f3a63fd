// png_memory.h -- a picture as PNG bytes in memory, and bytes as base64 text.
#pragma once

#include "host_kit/picture.h"

#include <string>
#include <vector>

namespace norv_pd {

// PNG of a picture (premultiplied ARGB words): indexed when it has at most 256 colours, else straight RGBA, or RGB
// when opaque; every way decodes to the same straight RGBA pixels. level: zlib's 0 (store) to 9;
// a low level keeps the encoding cheap enough for every frame. false for an empty or inconsistent picture, a
// level out of range, or when zlib fails.
bool encode_png(const host_kit::picture& picture, int level, std::vector<unsigned char>& out);

// The same for rows [first_row, first_row + rows) of the picture alone: a PNG as wide as the
// picture and `rows` high. false as above, and for a band that is empty or not inside the picture.
bool encode_png_rows(const host_kit::picture& picture, int first_row, int rows, int level,
                     std::vector<unsigned char>& out);

// The same band deflated as runs of a repeated byte with deflate's fixed codes, without zlib's
// search for matches: a box's flat background still compresses to a few bytes a row, and a frame
// that changes everywhere (a noisy trace) costs a fraction of zlib's fastest level, for bytes
// about twice as many. For the frames sent at every paint. false as above.
bool encode_png_rows_by_runs(const host_kit::picture& picture, int first_row, int rows,
                             std::vector<unsigned char>& out);

// Standard base64 with padding, as Tk's photo images take "-data".
std::string base64(const std::vector<unsigned char>& bytes);

// The same, appended to text.
void append_base64(const std::vector<unsigned char>& bytes, std::string& text);

} // namespace norv_pd
