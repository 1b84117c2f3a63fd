// path.h -- a file or folder as the host addresses it: a folder id of its search path and a
// name inside that folder.
//
// Threads: main thread only (the host's file services are main-thread services).
#pragma once

#include "framework/errors.h"
#include "host/host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace quaddle::mirt {

// A located file or folder. A plain record: copying copies all of it.
class path {
public:
    // What to look for; decides the type list handed to the host's lookup.
    enum class filetype : int32_t {
        any = 0,      // no type list
        folder = 1,   // "fold"
        external = 2, // the host's list of object libraries
        patcher = 3,  // the host's list of patchers and help files
        audio = 4     // the common audio file types
    };

    static constexpr uint32_t folder_code = HOST_FOURCC('f', 'o', 'l', 'd');

    // Locates `name` in the host's search path; with `create` and `filetype::folder`, a missing
    // folder is created (the name then names it by an absolute or host-conformable path).
    // Failures are reported through the framework's two-stage error rule (errors.h): before
    // class registration they are written to stderr and the path is left as far as it got
    // (path id 0 when nothing was found). Names longer than 2047 characters are cut. Main thread.
    path(const std::string& name, filetype type = filetype::any, bool create = false) {
        name_.fill('\0');
        const size_t length = std::min(name.size(), name_.size() - 1);
        std::memcpy(name_.data(), name.data(), length);
        // A name with an embedded NUL ends there, as it would for the host.

        std::array<uint32_t, HOST_TYPELIST_MAX> types{};
        int16_t type_count = 0;
        switch (type) {
        case filetype::folder:
            types[0] = folder_code;
            type_count = 1;
            is_folder_ = true;
            break;
        case filetype::external:
            host_typelist_make(types.data(), 2, &type_count);
            break;
        case filetype::patcher:
            host_typelist_make(types.data(), 1, &type_count);
            break;
        case filetype::audio:
            types = {HOST_FOURCC('W', 'A', 'V', 'E'), HOST_FOURCC('A', 'I', 'F', 'F'), HOST_FOURCC('F', 'L', 'A', 'C'),
                     HOST_FOURCC('M', 'p', '3', ' '), HOST_FOURCC('M', '4', 'a', ' '), HOST_FOURCC('C', 'A', 'F', ' ')};
            type_count = 6;
            break;
        case filetype::any:
        default:
            break;
        }

        const bool found = host_locate_file(name_.data(), &path_id_, &type_code_,
                                            type_count > 0 ? types.data() : nullptr, type_count) == 0;
        if (found) {
            if (type_code_ == folder_code) is_folder_ = true;
        } else if (!create) {
            report_error("file not found");
        } else if (type != filetype::folder) {
            report_error("can only create folders, not files");
        } else {
            create_folder();
        }

        // From here on a folder is named by its own id; its name, relative to that id, is empty.
        if (is_folder_ && host_path_get(path_id_, name_.data(), &path_id_) == 0) name_[0] = '\0';
    }

    // The host's folder id: for a folder the folder itself, for a file the folder holding it;
    // 0 when nothing was found. Main thread.
    uint16_t id() const { return path_id_; }
    // The file name inside id() as the host spelled it; "" for a folder, which id() names
    // itself (unless the host could not give its id). Main thread.
    std::string name() const { return name_.data(); }
    // The four-character type code the host reported for the file found. Main thread.
    uint32_t type_code() const { return type_code_; }
    // Whether the path denotes a folder. Main thread.
    bool is_folder() const { return is_folder_; }

    // The host's modification date (seconds since the epoch); a date the host cannot give is
    // reported through the two-stage error rule, and then 0 is returned. Main thread.
    uint64_t date_modified() const {
        uint64_t date = 0;
        const host_err err =
            is_folder_ ? host_path_moddate(path_id_, &date) : host_path_file_moddate(name_.data(), path_id_, &date);
        if (err != 0 || date == 0) report_error("failed to get date modified");
        return date;
    }

    // The absolute, "/"-separated file-system path; empty when the host cannot give it.
    // Main thread.
    std::string absolute() const {
        char out[HOST_PATH_MAX] = {};
        host_path_to_absolute(path_id_, name_.data(), out);
        out[HOST_PATH_MAX - 1] = '\0';
        return out;
    }

private:
    void create_folder() {
        char conformed[HOST_PATH_MAX] = {};
        host_path_conform(name_.data(), conformed, 0, 1);
        conformed[HOST_PATH_MAX - 1] = '\0';
        const char* const slash = std::strrchr(conformed, '/');
        if (slash == nullptr) {
            report_error("no folder name provided");
        } else {
            const std::string parent(conformed, static_cast<size_t>(slash - conformed));
            uint16_t parent_id = 0;
            if (host_path_from_pathname(parent.c_str(), &parent_id) != 0 ||
                host_path_create_folder(parent_id, slash + 1, &path_id_) != 0)
                report_error("error trying to create folder");
        }
        // The id now names the new folder itself (or nothing), so the name has served its use.
        name_[0] = '\0';
    }

    // Field order is the record's: folder id, name, type code, folder flag.
    uint16_t path_id_ = 0;                 // 0: nothing found
    std::array<char, HOST_PATH_MAX> name_; // always NUL-terminated
    uint32_t type_code_ = 0;
    bool is_folder_ = false;
};

static_assert(std::is_trivially_copyable_v<path>, "a path is copied as a plain record");

} // namespace quaddle::mirt
