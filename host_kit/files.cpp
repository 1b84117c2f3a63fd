// files.cpp -- the search path, folder ids, and file lookup.
//
// Paths are only ever handed to std::filesystem: no shell, no command strings. A relative name
// given to a lookup is resolved inside each search folder and refused when it would climb out of
// it ("../x", "a/../../x"); an absolute name is looked up where it says.
//
// File types, by extension (case-insensitive):
//   folder "fold"; ".so" "ZEXT" (object libraries); ".wav" "WAVE"; ".aif" ".aiff" "AIFF";
//   ".flac" "FLAC"; ".mp3" "Mp3 "; ".m4a" "M4a "; ".caf" "CAF "; ".zelkpat" ".zelkhelp" ".json"
//   ".xml" ".txt" ".md" "TEXT" (patchers, help files and other text); anything else "????".
// Type lists: 1 (patchers and help files) {"TEXT"}; 2 (object libraries) {"ZEXT"}.
#include "host_kit/files.h"

#include "host_kit/atom_text.h"
#include "host_kit/console.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace host_kit {

namespace {

constexpr uint32_t type_folder = HOST_FOURCC('f', 'o', 'l', 'd');
constexpr uint32_t type_library = HOST_FOURCC('Z', 'E', 'X', 'T');
constexpr uint32_t type_text = HOST_FOURCC('T', 'E', 'X', 'T');
constexpr uint32_t type_unknown = HOST_FOURCC('?', '?', '?', '?');

// Extensions are written in lower case with their leading dot, because type_of compares them with
// a lowered fs::path::extension(), which keeps the dot.
struct extension_type {
    const char* extension;
    uint32_t type;
};

// Read in both directions: type_of goes from extension to type, while host_locate_file collects
// the extensions of the wanted types in row order, so "x.aif" is tried before "x.aiff".
constexpr extension_type extension_types[] = {
    {".so", type_library},
    {".wav", HOST_FOURCC('W', 'A', 'V', 'E')},
    {".aif", HOST_FOURCC('A', 'I', 'F', 'F')},
    {".aiff", HOST_FOURCC('A', 'I', 'F', 'F')},
    {".flac", HOST_FOURCC('F', 'L', 'A', 'C')},
    {".mp3", HOST_FOURCC('M', 'p', '3', ' ')},
    {".m4a", HOST_FOURCC('M', '4', 'a', ' ')},
    {".caf", HOST_FOURCC('C', 'A', 'F', ' ')},
    {".zelkpat", type_text},
    {".zelkhelp", type_text},
    {".json", type_text},
    {".xml", type_text},
    {".txt", type_text},
    {".md", type_text},
};

// Everything here except the mutex itself is read and written with the mutex held. Each folder in
// search also has an id, but folders holds looked-up folders that are not searched as well.
struct file_state {
    std::mutex mutex;
    std::vector<std::string> search;     // absolute folders, in order
    // Only ever appended to, so an id keeps naming the same folder for the life of the process.
    // The first folder gets id 1, which leaves 0 free to mean "none".
    std::vector<std::string> folders;    // folders[id - 1]
    // Keyed by the exact text, so callers pass folders through clean() first; otherwise "/a" and
    // "/a/" would get two ids.
    std::map<std::string, uint16_t> ids; // folder -> id
    bool environment_read = false;
};

// Never deleted, so code still running during static destruction finds the mutex and the lists
// intact.
file_state& files() {
    static file_state* f = new file_state;
    return *f;
}

// Gives a folder one spelling: "/a/./b/../c/" becomes "/a/c", and "/" stays as it is. This works
// on the text alone, so the path need not exist and symbolic links are not resolved.
std::string clean(const fs::path& p) {
    std::string s = p.lexically_normal().generic_string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Lock held. 0 when the 65535 ids are used up.
uint16_t id_for_locked(const std::string& folder) {
    file_state& f = files();
    auto it = f.ids.find(folder);
    if (it != f.ids.end()) return it->second;
    // The id is the list's new size, so the 65535th folder gets 65535, the largest uint16_t; one
    // more would wrap to 0.
    if (f.folders.size() >= 65535) return 0;
    f.folders.push_back(folder);
    auto id = static_cast<uint16_t>(f.folders.size());
    f.ids[folder] = id;
    return id;
}

// Lock held. Returns a copy, which stays usable once the lock is released and another thread makes
// the vector grow.
std::optional<std::string> folder_locked(uint16_t id) {
    file_state& f = files();
    if (id == 0 || id > f.folders.size()) return std::nullopt;
    return f.folders[id - 1u];
}

// Lock held. A folder already on the path keeps its place and counts as success; false means that
// no id was left, and then the path is unchanged.
bool add_folder_locked(const std::string& folder) {
    file_state& f = files();
    if (std::find(f.search.begin(), f.search.end(), folder) != f.search.end()) return true;
    if (id_for_locked(folder) == 0) return false;
    f.search.push_back(folder);
    return true;
}

// ZELK_PATH joins the search path the first time anyone looks at it.
void read_environment_locked(std::vector<std::string>& skipped) {
    file_state& f = files();
    if (f.environment_read) return;
    // Set before the parsing and never reset: lock_files can then release the mutex to report
    // without another thread adding the folders again. Later changes to the variable have no
    // effect.
    f.environment_read = true;
    const char* env = std::getenv("ZELK_PATH");
    if (env == nullptr) return;
    std::string all = env;
    size_t start = 0;
    // With "/a:/b" (size 5) the first entry ends at 2 and the second at 5, which sets start to 6
    // and ends the loop. A trailing ':' yields one last empty entry, which is passed over.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        std::error_code ec;
        // A relative entry is fixed against the working directory of this moment, so a later
        // change of directory does not move it.
        std::string folder = clean(fs::absolute(entry, ec));
        if (ec || !fs::is_directory(folder, ec) || !add_folder_locked(folder)) skipped.push_back(entry);
    }
}

// Every lock on the file state is taken here, which is why ZELK_PATH's folders come before any
// that add_search_path appends. The mutex is not recursive: a caller holding the returned lock
// must not call this, subfolder or search_path again.
std::unique_lock<std::mutex> lock_files() {
    std::vector<std::string> skipped;
    std::unique_lock lock(files().mutex);
    read_environment_locked(skipped);
    if (!skipped.empty()) {
        // The warnings go out with the mutex released, so nothing the console does can block on
        // it.
        lock.unlock();
        for (const std::string& s : skipped)
            console_write(console_level::warning, nullptr, "ZELK_PATH: \"" + s + "\" is not a folder; skipped");
        lock.lock();
    }
    return lock;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The folder test comes first, so a folder named "kit.wav" is a folder and not a sound file. A
// path that cannot be examined falls through to its extension.
uint32_t type_of(const fs::path& p) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return type_folder;
    // Only the last extension counts: "a.b.JSON" gives ".json", while "lib.so.1" gives ".1" and so
    // the unknown type.
    std::string ext = lower(p.extension().string());
    for (const extension_type& e : extension_types)
        if (ext == e.extension) return e.type;
    return type_unknown;
}

// A relative name that stays inside whatever folder it is resolved in; nullopt otherwise.
std::optional<fs::path> confined(const std::string& name) {
    if (name.empty()) return fs::path();
    fs::path p = fs::path(name).lexically_normal();
    // Joining an absolute path to a folder with operator/ would discard the folder, so such a name
    // cannot count as confined.
    if (p.is_absolute()) return std::nullopt;
    auto first = p.begin();
    // Normalising has folded every inner "..", so one that climbs out can only remain at the
    // front: "a/../b" became "b", but "a/b/../../../c" became "../c".
    if (first != p.end() && *first == "..") return std::nullopt;
    return p;
}

// A missing or empty list accepts every type, including folders and unknown files.
bool accepts(uint32_t type, const uint32_t* types, int16_t count) {
    if (types == nullptr || count <= 0) return true;
    return std::find(types, types + count, type) != types + count;
}

// The folder `name` inside folder `id` ("" : the folder itself).
std::optional<std::string> subfolder(uint16_t id, const char* name, std::string& problem) {
    std::optional<std::string> base;
    {
        // The lock covers just the id look-up; callers lock again afterwards to register the
        // result, so they must not hold the mutex when they call subfolder.
        auto lock = lock_files();
        base = folder_locked(id);
    }
    if (!base) {
        problem = "no folder with id " + std::to_string(id);
        return std::nullopt;
    }
    auto rel = confined(name != nullptr ? name : "");
    if (!rel) {
        problem = std::string("\"") + name + "\" leaves its folder";
        return std::nullopt;
    }
    // Joining an empty name leaves a trailing '/', which clean() removes. Nothing here checks that
    // the result exists; callers that need a folder test for it.
    return clean(fs::path(*base) / *rel);
}

// The buffer must hold HOST_PATH_MAX bytes. A string of HOST_PATH_MAX - 1 characters still fits
// with its terminator; a longer one leaves an empty string rather than a cut-off path.
bool copy_out(const std::string& s, char* out) {
    if (out == nullptr) return false;
    if (s.size() >= HOST_PATH_MAX) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

uint64_t seconds_of(const fs::path& p) {
    std::error_code ec;
    auto t = fs::last_write_time(p, ec);
    if (ec) return 0;
    // The file clock's epoch is up to the implementation, so the time is moved to the system
    // clock, which counts from 1970.
    auto sys = std::chrono::file_clock::to_sys(t);
    auto s = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    // 0 doubles as the failure mark, so a time at or before the epoch reads as a failure to the
    // moddate functions.
    return s > 0 ? static_cast<uint64_t>(s) : 0;
}

} // namespace

} // namespace host_kit

using namespace host_kit;

extern "C" {

// Writes at most one entry. Any other value of which leaves the count at 0, and host_locate_file
// takes an empty list to mean every type.
void host_typelist_make(uint32_t* types, int64_t which, int16_t* count) {
    if (count == nullptr) return;
    *count = 0;
    if (types == nullptr) return;
    if (which == 1)
        types[(*count)++] = type_text;
    else if (which == 2)
        types[(*count)++] = type_library;
}

// On success name is overwritten with the bare file name, extension included, so its buffer must
// hold HOST_PATH_MAX bytes. On failure name, path_id and type are left untouched.
int16_t host_locate_file(char* name, uint16_t* path_id, uint32_t* type, const uint32_t* types, int16_t count) {
    if (name == nullptr || *name == '\0' || path_id == nullptr || type == nullptr) return 1;
    std::string given = name;
    std::vector<fs::path> places; // where the name may be, in search order
    if (fs::path(given).is_absolute()) {
        places.push_back(fs::path(given).lexically_normal());
    } else {
        auto rel = confined(given);
        if (!rel) return 1;
        std::vector<std::string> search;
        {
            // Works from a copy of the path, so the disk is not searched with the mutex held.
            auto lock = lock_files();
            search = files().search;
        }
        for (const std::string& folder : search) places.push_back(fs::path(folder) / *rel);
    }
    // Without its extension a name matches a file of any type asked for.
    std::vector<std::string> extensions = {""};
    // For "kick" with the list {"ZEXT"} the candidates are "kick" and then "kick.so". Without a
    // list only the name as given is tried.
    if (types != nullptr && count > 0)
        for (const extension_type& e : extension_types)
            if (accepts(e.type, types, count)) extensions.push_back(e.extension);
    // Folders are the outer loop: "kick.so" in the first folder wins over a plain "kick" in the
    // second.
    for (const fs::path& place : places) {
        for (const std::string& ext : extensions) {
            fs::path candidate = place;
            if (!ext.empty()) candidate += ext;
            std::error_code ec;
            if (!fs::exists(candidate, ec)) continue;
            uint32_t found = type_of(candidate);
            // The type is checked again because the bare name may exist with an unwanted type, for
            // example as a folder; the search then goes on.
            if (!accepts(found, types, count)) continue;
            std::string file = candidate.filename().string();
            // The folder that holds the file gets the id, not the search folder: "sub/kick" found
            // under "/lib" returns the id of "/lib/sub" and the name "kick".
            std::string folder = clean(candidate.parent_path());
            if (file.size() >= HOST_PATH_MAX) continue;
            uint16_t id;
            {
                auto lock = lock_files();
                id = id_for_locked(folder);
            }
            if (id == 0) return 1;
            *path_id = id;
            *type = found;
            std::memcpy(name, file.c_str(), file.size() + 1);
            return 0;
        }
    }
    return 1;
}

host_err host_path_to_absolute(uint16_t path_id, const char* name, char* out) {
    std::string problem;
    auto path = subfolder(path_id, name, problem);
    if (!path || !copy_out(*path, out)) {
        console_error(nullptr, "host_path_to_absolute: " + (problem.empty() ? "the path is too long" : problem));
        return 1;
    }
    return 0;
}

// Style 0 (native) and 1 are both "/"-separated here. Type 0 keeps a relative path relative;
// type 1 asks for an absolute path, which a relative name does not have: that is a failure and
// the result is empty.
host_err host_path_conform(const char* source, char* out, int16_t style, int16_t type) {
    if (out == nullptr) return 1;
    // Cleared before source is read, so source and out must be different buffers, and every
    // failure below leaves an empty result.
    out[0] = '\0';
    if (source == nullptr || (style != 0 && style != 1) || (type != 0 && type != 1)) return 1;
    std::string s = source;
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s.empty()) return type == 1 ? 1 : 0;
    fs::path p(s);
    if (type == 1 && !p.is_absolute()) return 1;
    // "a\b/../c/" arrives here as "a/b/../c/" and leaves as "a/c".
    return copy_out(clean(p), out) ? 0 : 1;
}

host_err host_path_from_pathname(const char* pathname, uint16_t* path_id) {
    if (pathname == nullptr || *pathname == '\0' || path_id == nullptr) return 1;
    std::error_code ec;
    std::string folder = clean(fs::absolute(pathname, ec));
    if (ec || !fs::is_directory(folder, ec)) return 1;
    auto lock = lock_files();
    uint16_t id = id_for_locked(folder);
    if (id == 0) return 1;
    *path_id = id;
    return 0;
}

// Gives an id only to a folder that exists. Failures are silent, unlike in host_path_to_absolute,
// and leave folder_id unwritten.
host_err host_path_get(uint16_t path_id, const char* name, uint16_t* folder_id) {
    if (folder_id == nullptr) return 1;
    std::string problem;
    auto folder = subfolder(path_id, name, problem);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return 1;
    auto lock = lock_files();
    uint16_t id = id_for_locked(*folder);
    if (id == 0) return 1;
    *folder_id = id;
    return 0;
}

// An existing folder of that name counts as created.
host_err host_path_create_folder(uint16_t parent_id, const char* name, uint16_t* new_id) {
    std::string n = name != nullptr ? name : "";
    // The name must be a single component, since create_directory makes one level only and the new
    // folder has to lie directly in its parent.
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || new_id == nullptr) {
        console_error(nullptr, "host_path_create_folder: \"" + n + "\" is not a folder name");
        return 1;
    }
    std::string problem;
    auto parent = subfolder(parent_id, "", problem);
    std::error_code ec;
    if (!parent || !fs::is_directory(*parent, ec)) {
        console_error(nullptr,
                      "host_path_create_folder: " + (problem.empty() ? "the parent is not a folder" : problem));
        return 1;
    }
    std::string folder = clean(fs::path(*parent) / n);
    fs::create_directory(folder, ec);
    // The error code alone does not settle it: the second test makes sure that what bears the name
    // now is a folder, whether it was just made or already there.
    if (ec || !fs::is_directory(folder, ec)) {
        console_error(nullptr, "host_path_create_folder: cannot create \"" + folder + "\"");
        return 1;
    }
    auto lock = lock_files();
    uint16_t id = id_for_locked(folder);
    if (id == 0) return 1;
    *new_id = id;
    return 0;
}

// A file that is missing or cannot be read sets date to 0 and returns 1.
host_err host_path_file_moddate(const char* name, uint16_t path_id, uint64_t* date) {
    if (date == nullptr || name == nullptr || *name == '\0') return 1;
    std::string problem;
    auto file = subfolder(path_id, name, problem);
    if (!file) return 1;
    *date = seconds_of(*file);
    return *date == 0 ? 1 : 0;
}

host_err host_path_moddate(uint16_t path_id, uint64_t* date) {
    if (date == nullptr) return 1;
    std::string problem;
    auto folder = subfolder(path_id, "", problem);
    if (!folder) return 1;
    *date = seconds_of(*folder);
    return *date == 0 ? 1 : 0;
}

} // extern "C"

namespace host_kit {

void add_search_path(const std::string& folder) {
    std::error_code ec;
    std::string clean_folder = clean(fs::absolute(folder, ec));
    // An empty name is refused explicitly, so that it cannot end up standing for the working
    // directory.
    bool ok = !ec && !folder.empty() && fs::is_directory(clean_folder, ec);
    if (ok) {
        auto lock = lock_files();
        ok = add_folder_locked(clean_folder);
    }
    if (!ok) console_error(nullptr, "add_search_path: \"" + folder + "\" is not a folder");
}

// The copy is made before the lock is released at the end of the function, so the caller can walk
// it while other threads add folders.
std::vector<std::string> search_path() {
    auto lock = lock_files();
    return files().search;
}

} // namespace host_kit
