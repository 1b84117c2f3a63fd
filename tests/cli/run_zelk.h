// run_zelk.h -- running the zelk binary as a user does, and reading what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::cli::testing {

struct run_result {
    int status = -1; // exit status; -1 when zelk did not exit normally (a crash)
    std::string out; // standard output
    std::string err; // standard error
};

// Runs the built zelk with these arguments, no shell in between, standard input closed, and
// ZELK_PATH pointing at nothing extra. `environment` adds NAME=VALUE entries.
run_result run_zelk(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// Where a run's standard input comes from and its standard output goes, when not as above.
struct run_setup {
    // A program (found on PATH) whose standard output is piped into zelk's standard input.
    std::vector<std::string> input_from;
    // A path standard output is opened on ("/dev/full"); run_result::out then stays empty.
    std::string output_to;
    // A path standard input is opened on (a terminal's), when input_from is empty.
    std::string input_path;
    // Standard output is a pipe nobody reads any more (`| head` after its lines): writing to it
    // raises SIGPIPE.
    bool output_to_closed_pipe = false;
};
run_result run_zelk(const std::vector<std::string>& args, const run_setup& setup);

// zelk started in the background, its output discarded.
class running_zelk {
public:
    explicit running_zelk(const std::vector<std::string>& args);
    ~running_zelk(); // kills and reaps it if it still runs
    running_zelk(const running_zelk&) = delete;
    running_zelk& operator=(const running_zelk&) = delete;
    void signal(int number);
    // The exit status; -1 when it did not exit normally.
    int wait();
    // As wait(), but kills it and gives -2 when it has not ended within `seconds`: a test of a
    // hang fails instead of hanging.
    int wait_at_most(double seconds);

private:
    int pid_ = -1;
};

// A PNG read back with cairo: premultiplied ARGB words, row after row; width 0 when the file
// is not a PNG.
struct png_picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
png_picture read_png(const std::string& path);

// Width and height from the PNG header bytes, {0, 0} when it is no PNG.
std::pair<int, int> png_header_size(const std::string& path);

} // namespace zelk::cli::testing
