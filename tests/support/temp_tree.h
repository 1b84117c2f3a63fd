// temp_tree.h -- a private folder under the system's temporary folder, removed with everything
// in it when the test ends.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

class temp_tree {
public:
    temp_tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirt-files-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        // Canonical, so that it compares equal to the absolute paths the host gives back.
        root_ = std::filesystem::canonical(pattern);
    }
    temp_tree(const temp_tree&) = delete;
    temp_tree& operator=(const temp_tree&) = delete;
    ~temp_tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

    // Writes `text` to the file at `relative`, making its folders.
    std::filesystem::path file(const std::string& relative, const std::string& text = "x") const {
        const auto where = root_ / relative;
        std::filesystem::create_directories(where.parent_path());
        std::ofstream(where) << text;
        return where;
    }

    std::filesystem::path folder(const std::string& relative) const {
        const auto where = root_ / relative;
        std::filesystem::create_directories(where);
        return where;
    }

    static std::string read(const std::filesystem::path& where) {
        std::ifstream in(where);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Sets a file's modification time to `seconds` after the epoch.
    static void set_time(const std::filesystem::path& where, long long seconds) {
        using namespace std::chrono;
        const auto system_time = system_clock::time_point{} + std::chrono::seconds{seconds};
        std::filesystem::last_write_time(where, file_clock::from_sys(system_time));
    }

private:
    std::filesystem::path root_;
};
