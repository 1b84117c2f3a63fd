// plugins.cpp -- find_class: loading "<name>.so" from the search path on first use.
//
// Libraries are opened RTLD_NOW | RTLD_LOCAL: their host_* references resolve against this
// runtime, which is already loaded, and nothing of theirs leaks into the next library. A library
// stays loaded for the life of the process and its ext_main runs once.
//
// What a library prints on its own standard output and error while its class registers (a class
// that keeps a reference page says so there) reaches the console as lines of that class, so
// that the host decides where they go and a quiet run stays quiet.
#include "host_kit/classes.h"
#include "host_kit/console.h"
#include "host_kit/objects.h"
#include "zelk/runtime/host_time.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <link.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace zelk::detail {

namespace {

std::set<std::string>& loaded() { // Main thread.
    static auto* s = new std::set<std::string>;
    return *s;
}

host_class* registered_anywhere(const std::string& name) {
    host_class* cls = registered_class("box", name);
    return cls != nullptr ? cls : registered_class("nobox", name);
}

// The ELF header of this runtime as loaded: what "this machine" means for a plug-in.
const ElfW(Ehdr) & own_header() {
    static const ElfW(Ehdr)* header = [] {
        static const int anchor = 0;
        Dl_info info{};
        dladdr(&anchor, &info);
        return static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    }();
    return *header;
}

// Why `path` cannot be opened as a plug-in, or "" when it can be tried. dlopen maps a file
// without checking its length, so a truncated library dies of SIGBUS inside the loader: every
// part the headers name must lie inside the file.
std::string library_problem(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "cannot be read";
    const auto end = in.tellg();
    if (end < 0) return "cannot be read";
    const uint64_t size = static_cast<uint64_t>(end);
    in.seekg(0);
    ElfW(Ehdr) h{};
    if (size < sizeof h || !in.read(reinterpret_cast<char*>(&h), sizeof h) ||
        std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0)
        return "is not an ELF object";
    const ElfW(Ehdr)& self = own_header();
    if (h.e_ident[EI_CLASS] != self.e_ident[EI_CLASS] || h.e_ident[EI_DATA] != self.e_ident[EI_DATA] ||
        h.e_machine != self.e_machine)
        return "is built for another kind of machine";
    if (h.e_type != ET_DYN) return "is not a shared library";
    auto inside = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    const char* truncated = "is not a complete ELF object (the file is shorter than its headers say)";
    if (h.e_phentsize != sizeof(ElfW(Phdr)) || !inside(h.e_phoff, uint64_t{h.e_phnum} * h.e_phentsize))
        return truncated;
    if (h.e_shoff != 0 && !inside(h.e_shoff, uint64_t{h.e_shnum} * h.e_shentsize)) return truncated;
    std::vector<ElfW(Phdr)> segments(h.e_phnum);
    in.seekg(static_cast<std::streamoff>(h.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ElfW(Phdr)))))
        return truncated;
    for (const ElfW(Phdr) & p : segments)
        if (p.p_type != PT_NULL && !inside(p.p_offset, p.p_filesz)) return truncated;
    return "";
}

// Points standard output and error at unlinked temporary files for its lifetime; lines() gives
// back what was written meanwhile. Where no temporary file can be made, the stream stays as it is.
class captured_stream {
public:
    explicit captured_stream(int fd) : fd_(fd) {
        flush_all();
        file_ = std::tmpfile();
        if (file_ == nullptr) return;
        saved_ = ::dup(fd_);
        if (saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    ~captured_stream() {
        restore();
        if (file_ != nullptr) std::fclose(file_);
    }
    captured_stream(const captured_stream&) = delete;
    captured_stream& operator=(const captured_stream&) = delete;

    // Puts the stream back and returns the lines written to it, blank ones left out.
    std::vector<std::string> lines() {
        restore();
        std::vector<std::string> result;
        if (file_ == nullptr) return result;
        std::string text;
        char buffer[4096];
        std::rewind(file_);
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) result.push_back(std::move(line));
            start = end + 1;
        }
        return result;
    }

private:
    // The library shares this process's C and C++ streams: what they buffer belongs to whoever
    // the descriptor points at when it is written.
    static void flush_all() {
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    void restore() {
        if (saved_ < 0) return;
        flush_all();
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// Runs a library's ext_main, relaying what it prints: standard output as posts, standard error
// as warnings, both as lines of the class it registered.
void run_ext_main(void* entry, const std::string& name, const std::string& library) {
    std::vector<std::string> out_lines, err_lines;
    {
        captured_stream out(STDOUT_FILENO);
        captured_stream err(STDERR_FILENO);
        try {
            reinterpret_cast<void (*)(void*)>(entry)(application_object());
        } catch (...) {
            console_error(nullptr, name + ": ext_main of \"" + library + "\" raised an exception");
        }
        err_lines = err.lines();
        out_lines = out.lines();
    }
    void* source = registered_anywhere(name);
    for (const auto& line : out_lines) console_write(console_level::post, source, line);
    for (const auto& line : err_lines) console_write(console_level::warning, source, line);
}

bool plausible_class_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

} // namespace zelk::detail

namespace zelk {

host_class* find_class(const std::string& name) {
    using namespace detail;
    if (!main_thread_or_error("find_class")) return nullptr;
    if (host_class* cls = registered_anywhere(name)) return cls;
    if (!plausible_class_name(name)) {
        console_error(nullptr, "\"" + name + "\" is not a class name");
        return nullptr;
    }
    std::string library;
    for (const std::string& folder : search_path()) {
        std::error_code ec;
        std::filesystem::path candidate = std::filesystem::path(folder) / (name + ".so");
        if (std::filesystem::is_regular_file(candidate, ec)) {
            library = candidate.string();
            break;
        }
    }
    if (library.empty()) {
        console_error(nullptr, name + ": no such object (no \"" + name + ".so\" in the search path)");
        return nullptr;
    }
    if (loaded().count(library) == 0) {
        if (std::string problem = library_problem(library); !problem.empty()) {
            console_error(nullptr, name + ": cannot load \"" + library + "\": it " + problem);
            return nullptr;
        }
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            console_error(nullptr,
                          name + ": cannot load \"" + library + "\": " + (why != nullptr ? why : "unknown error"));
            return nullptr;
        }
        void* entry = dlsym(handle, "ext_main");
        if (entry == nullptr) {
            console_error(nullptr, name + ": \"" + library + "\" has no ext_main");
            return nullptr;
        }
        loaded().insert(library);
        run_ext_main(entry, name, library);
    }
    if (host_class* cls = registered_anywhere(name)) return cls;
    console_error(nullptr, name + ": \"" + library + "\" registered no class of that name");
    return nullptr;
}

} // namespace zelk
