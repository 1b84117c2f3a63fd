#include "zelk/cli/run/staged_output.h"

#include "zelk/cli/text/usage_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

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

[[noreturn]] void cannot_write(const std::string& what, const std::string& reason) {
    throw usage_error("cannot write '" + what + "': " + reason);
}

[[noreturn]] void cannot_write(const std::string& what, int error) { cannot_write(what, std::strerror(error)); }

// A new file or folder whose folder is missing: say which, as "No such file or directory" does not.
[[noreturn]] void cannot_create_in(const std::string& what, int error) {
    if (error == ENOENT) cannot_write(what, "there is no folder '" + folder_of(what) + "'");
    cannot_write(what, error);
}

// What a target that is not a regular file is, in words; nullopt for a regular file.
std::optional<std::string> not_a_regular_file(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    const char* kind = S_ISLNK(mode)                    ? "a symbolic link"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "a special file";
    return std::string("it is ") + kind + "; zelk replaces only regular files";
}

// The status of the target itself (a symbolic link is not followed); nullopt when nothing is
// there. Throws for a target zelk must not replace.
std::optional<struct stat> replaceable_target(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        cannot_write(path, errno);
    }
    if (auto reason = not_a_regular_file(status.st_mode)) cannot_write(path, *reason);
    return status;
}

// A second name for the file at `path`, in its folder, so that it can be put back.
std::string make_backup(const std::string& path) {
    std::string pattern = folder_of(path) + "/." + name_of(path) + ".zelk-old-XXXXXX";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        int fd = ::mkstemp(buffer.data());
        if (fd < 0) cannot_write(path, errno);
        ::close(fd);
        ::unlink(buffer.data());
        // A hard link keeps the old file in place until the rename replaces it.
        if (::link(path.c_str(), buffer.data()) == 0) return buffer.data();
        if (errno == EEXIST) continue;
        // A file system without hard links: move the old file aside instead.
        if (::rename(path.c_str(), buffer.data()) == 0) return buffer.data();
        cannot_write(path, errno);
    }
    cannot_write(path, EEXIST);
}

mode_t default_file_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A step done, with what it needs to be undone.
struct done_rename {
    const staged_rename* step;
    std::string backup; // empty: nothing was at the target
};

void undo(const std::vector<done_rename>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!it->backup.empty()) {
            ::rename(it->backup.c_str(), it->step->to.c_str());
        } else if (!it->step->from.empty()) {
            ::rename(it->step->to.c_str(), it->step->from.c_str());
        }
    }
}

// The live staged outputs; guarded by staging_mutex, which the main thread holds around every
// file operation on them and a stop that ends the process keeps to the end.
std::recursive_mutex staging_mutex;
std::set<staged_output*>& live_outputs() {
    static std::set<staged_output*> outputs;
    return outputs;
}
bool outputs_final = false; // guarded by staging_mutex

} // namespace

staging_guard::staging_guard() { staging_mutex.lock(); }
staging_guard::~staging_guard() { staging_mutex.unlock(); }

bool abandon_staged_outputs() noexcept {
    staging_mutex.lock();
    if (outputs_final) {
        staging_mutex.unlock();
        return false;
    }
    for (staged_output* output : live_outputs()) output->remove_temporaries();
    // Not unlocked: the main thread makes no file again before the process ends.
    return true;
}

void mark_outputs_final() noexcept {
    staging_guard guard;
    outputs_final = true;
}

staged_output::staged_output() {
    staging_guard guard;
    live_outputs().insert(this);
}

staged_output::~staged_output() {
    staging_guard guard;
    withdraw();
}

void staged_output::withdraw() noexcept { live_outputs().erase(this); }

void commit_together(std::span<staged_output* const> outputs) {
    staging_guard guard;
    std::vector<staged_rename> steps;
    for (staged_output* output : outputs) {
        for (auto& step : output->renames()) steps.push_back(std::move(step));
    }
    // Every target first: nothing is replaced unless everything can be.
    const mode_t fresh_mode = default_file_mode();
    for (const staged_rename& step : steps) {
        std::optional<struct stat> old = replaceable_target(step.to);
        // mkstemp makes owner-only files; a new output is an ordinary file like any other.
        if (!step.from.empty()) ::chmod(step.from.c_str(), old ? old->st_mode & 0777 : fresh_mode);
    }
    std::vector<done_rename> done;
    done.reserve(steps.size());
    try {
        for (const staged_rename& step : steps) {
            struct stat status {};
            bool existed = ::lstat(step.to.c_str(), &status) == 0;
            if (existed) {
                // Checked above, and checked again: the render may have taken minutes.
                if (auto reason = not_a_regular_file(status.st_mode)) cannot_write(step.to, *reason);
            }
            done_rename record{&step, existed ? make_backup(step.to) : std::string()};
            int failed = 0;
            if (step.from.empty()) {
                if (!record.backup.empty() && ::unlink(step.to.c_str()) != 0 && errno != ENOENT) failed = errno;
            } else if (::rename(step.from.c_str(), step.to.c_str()) != 0) {
                failed = errno;
            }
            if (failed != 0) {
                if (!record.backup.empty()) {
                    // A hard-link backup leaves the target where it was; a moved one goes back.
                    struct stat still {};
                    if (::lstat(step.to.c_str(), &still) == 0) {
                        ::unlink(record.backup.c_str());
                    } else {
                        ::rename(record.backup.c_str(), step.to.c_str());
                    }
                }
                cannot_write(step.to, failed);
            }
            done.push_back(std::move(record));
        }
    } catch (...) {
        undo(done);
        throw;
    }
    for (const done_rename& record : done) {
        if (!record.backup.empty()) ::unlink(record.backup.c_str());
    }
    for (staged_output* output : outputs) output->mark_committed();
}

staged_file::staged_file(std::string final_path) : final_path_(std::move(final_path)) {
    staging_guard guard;
    if (final_path_.empty() || final_path_.back() == '/') cannot_write(final_path_, EISDIR);
    replaceable_target(final_path_);
    std::string pattern = folder_of(final_path_) + "/." + name_of(final_path_) + ".zelk-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) cannot_create_in(final_path_, errno);
    ::close(fd);
    temp_path_ = buffer.data();
}

staged_file::~staged_file() {
    staging_guard guard;
    withdraw();
    remove_temporaries();
}

void staged_file::remove_temporaries() noexcept {
    if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void staged_file::write(std::span<const uint8_t> bytes) {
    staging_guard guard;
    int fd = ::open(temp_path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) cannot_write(final_path_, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            cannot_write(final_path_, error);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) cannot_write(final_path_, errno);
}

std::vector<staged_rename> staged_file::renames() const { return {{temp_path_, final_path_}}; }

void staged_file::commit() {
    staged_output* self = this;
    commit_together({&self, 1});
}

staged_frames::staged_frames(std::string folder) : folder_(std::move(folder)) {
    staging_guard guard;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    struct stat status {};
    if (::stat(folder_.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) cannot_write(folder_, ENOTDIR);
    } else if (errno == ENOENT) {
        if (::mkdir(folder_.c_str(), 0777) != 0) cannot_create_in(folder_, errno);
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
    staging_guard guard;
    withdraw();
    remove_temporaries();
}

void staged_frames::remove_temporaries() noexcept {
    if (committed_ || temp_folder_.empty()) return;
    for (const std::string& name : names_) ::unlink((temp_folder_ + "/" + name).c_str());
    ::rmdir(temp_folder_.c_str());
    if (created_folder_) ::rmdir(folder_.c_str());
}

std::string staged_frames::frame_name(int64_t index) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(index));
    return name;
}

int64_t staged_frames::frame_index(const std::string& name) {
    constexpr std::string_view prefix = "frame-", suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return -1;
    }
    std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 18) return -1;
    int64_t index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        index = index * 10 + (c - '0');
    }
    // Only the names zelk itself writes: frame-00007.png, not frame-7.png or frame-000007.png.
    return frame_name(index) == name ? index : -1;
}

std::string staged_frames::temp_path_for(int64_t index) {
    std::string name = frame_name(index);
    names_.push_back(name);
    return temp_folder_ + "/" + name;
}

std::vector<staged_rename> staged_frames::renames() const {
    std::vector<staged_rename> steps;
    for (const std::string& name : names_) steps.push_back({temp_folder_ + "/" + name, folder_ + "/" + name});
    // Frames of an earlier, longer run would read as part of this one.
    if (DIR* dir = ::opendir(folder_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            int64_t index = frame_index(name);
            if (index < count()) continue;
            struct stat status {};
            std::string path = folder_ + "/" + name;
            if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) steps.push_back({"", path});
        }
        ::closedir(dir);
    }
    return steps;
}

void staged_frames::mark_committed() {
    ::rmdir(temp_folder_.c_str());
    committed_ = true;
}

void staged_frames::commit() {
    staged_output* self = this;
    commit_together({&self, 1});
}

} // namespace zelk::cli
