/*
 * Writes outputs under hidden temporary names beside their destination and renames them on
 * commit(). staged_file handles one file: construct, write() or fill temp_path(), then commit().
 * staged_frames does the same for a folder, handing out a path per frame and remembering the names
 * for the final move. In both, committed_ decides whether the destructor cleans up.
 */
#include "zelk/cli/staged_output.h"

#include "zelk/cli/usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

// "a/b.webp" gives "a", "/b.webp" gives "/" and a bare "b.webp" gives ".", so a name can always be
// appended after a slash.
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void cannot_write(const std::string& what, int error) {
    throw usage_error("cannot write '" + what + "': " + std::strerror(error));
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

staged_file::staged_file(std::string final_path) : final_path_(std::move(final_path)) {
    if (final_path_.empty() || final_path_.back() == '/') cannot_write(final_path_, EISDIR);
    if (is_directory(final_path_)) cannot_write(final_path_, EISDIR);
    // For "out/a.webp" this is "out/.a.webp.zelk-XXXXXX"; mkstemp overwrites the X's in place,
    // hence the writable, null-terminated copy.
    std::string pattern = folder_of(final_path_) + "/." + name_of(final_path_) + ".zelk-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) cannot_write(final_path_, errno);
    ::close(fd);
    temp_path_ = buffer.data();
}

staged_file::~staged_file() {
    if (!committed_) ::unlink(temp_path_.c_str());
}

void staged_file::write(std::span<const uint8_t> bytes) {
    // O_TRUNC makes a second write() replace the first. There is no O_CREAT: the file made by the
    // constructor must still exist.
    int fd = ::open(temp_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) cannot_write(final_path_, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked, so the loop resumes at `done`.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved because close() may overwrite errno.
            int error = errno;
            ::close(fd);
            cannot_write(final_path_, error);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) cannot_write(final_path_, errno);
}

void staged_file::commit() {
    // mkstemp makes owner-only files; an output is an ordinary file like any other.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_path_.c_str(), 0666 & ~mask);
    // Replaces an existing file in one step. If it fails, committed_ stays false and the
    // destructor removes the temporary file.
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) cannot_write(final_path_, errno);
    committed_ = true;
}

staged_frames::staged_frames(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    struct stat status {};
    if (::stat(folder_.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) cannot_write(folder_, ENOTDIR);
    } else if (errno == ENOENT) {
        if (::mkdir(folder_.c_str(), 0777) != 0) cannot_write(folder_, errno);
        // Remembered so that cleanup removes the folder only if this object made it.
        created_folder_ = true;
    } else {
        cannot_write(folder_, errno);
    }
    std::string pattern = folder_ + "/.zelk-frames-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        int error = errno;
        if (created_folder_) ::rmdir(folder_.c_str());
        cannot_write(folder_, error);
    }
    temp_folder_ = buffer.data();
}

staged_frames::~staged_frames() {
    if (committed_) return;
    // rmdir takes only empty folders, so the frames go first; likewise a created folder that has
    // gained other files stays.
    for (const std::string& name : names_) ::unlink((temp_folder_ + "/" + name).c_str());
    ::rmdir(temp_folder_.c_str());
    if (created_folder_) ::rmdir(folder_.c_str());
}

std::string staged_frames::frame_name(int64_t index) {
    char name[40];
    // Pads to five digits and widens beyond them: 7 gives frame-00007.png, 100000 gives
    // frame-100000.png.
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(index));
    return name;
}

std::string staged_frames::temp_path_for(int64_t index) {
    std::string name = frame_name(index);
    // Recorded before the file exists. commit() renames every recorded name, so ask once per index
    // and write the file before committing.
    names_.push_back(name);
    return temp_folder_ + "/" + name;
}

void staged_frames::commit() {
    for (const std::string& name : names_) {
        std::string from = temp_folder_ + "/" + name;
        if (::rename(from.c_str(), (folder_ + "/" + name).c_str()) != 0) {
            cannot_write(folder_ + "/" + name, errno);
        }
    }
    ::rmdir(temp_folder_.c_str());
    committed_ = true;
}

} // namespace zelk::cli
