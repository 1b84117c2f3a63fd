// image_png.cpp -- writing a picture as a PNG file, atomically.
//
// The PNG goes to a temporary file beside the target, which is renamed over the target only once
// it is complete: a reader never sees a half-written file, and a failure leaves nothing behind.
#include "zelk/runtime/zelk.h"

#include <atomic>
#include <cairo.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct png_sink {
    int fd = -1;
    int error = 0; // errno of the first failed write
};

cairo_status_t write_chunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<png_sink*>(closure);
    while (length > 0) {
        ssize_t written = ::write(sink->fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            sink->error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

// A name beside `path` that no other writer uses: this process's id and a counter.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error != nullptr) *error = "cannot write " + path + ": " + reason;
    return false;
}

// Opens a fresh temporary file (mode 0666 less the umask, as the PNG itself should have).
int open_temporary(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = temporary_name(path);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

namespace zelk {

bool write_png(const image& picture, const std::string& path, std::string* error) {
    if (path.empty()) return fail(error, "\"\"", "no file name");
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height)
        return fail(error, path, "the picture is empty or its pixels do not match its size");
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, picture.width);
    if (stride != picture.width * 4) return fail(error, path, "the picture is too wide");

    // cairo only reads the pixels; the cast is for its signature.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data()));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture.width, picture.height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return fail(error, path, reason);
    }

    std::string temporary;
    png_sink sink;
    sink.fd = open_temporary(path, temporary);
    if (sink.fd < 0) {
        int e = errno;
        cairo_surface_destroy(surface);
        return fail(error, path, std::strerror(e));
    }
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, &write_chunk, &sink);
    cairo_surface_destroy(surface);

    std::string reason;
    if (status != CAIRO_STATUS_SUCCESS)
        reason = sink.error != 0 ? std::strerror(sink.error) : cairo_status_to_string(status);
    if (reason.empty() && ::fsync(sink.fd) != 0) reason = std::strerror(errno);
    if (::close(sink.fd) != 0 && reason.empty()) reason = std::strerror(errno);
    if (reason.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
    if (!reason.empty()) {
        ::unlink(temporary.c_str());
        return fail(error, path, reason);
    }
    return true;
}

} // namespace zelk
