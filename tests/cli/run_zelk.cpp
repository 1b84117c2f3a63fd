/*
 * Starts the zelk binary with posix_spawn and collects its exit status and output; it also reads
 * PNG files back for checking. Both run_zelk overloads end in spawn_zelk, which closes the input
 * descriptor once zelk has started but leaves a given output descriptor to its caller.
 * running_zelk keeps just the process id between calls, and its waits reset that id after reaping,
 * so that later calls and the destructor leave the process alone.
 */
#include "tests/cli/run_zelk.h"

#include <cairo.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelk::cli::testing {
namespace {

// The child wrote through a duplicate of this descriptor, which shares its file offset, so the
// offset stands at the end of the text until it is moved back to the start.
std::string read_fd(int fd) {
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The name is removed straight away; the file itself lives until its last descriptor is closed, so
// nothing stays in /tmp even when a test crashes.
int temp_fd() {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zelk-run-XXXXXX";
    int fd = ::mkstemp(pattern);
    ::unlink(pattern);
    return fd;
}

} // namespace

namespace {

// zelk starts with every signal at its default action and none blocked, as from a terminal,
// whatever the test runner was started with (a runner that ignores SIGPIPE, say).
class default_signals {
public:
    default_signals() {
        posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // posix_spawn ignores the two signal sets unless these flags are set.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~default_signals() { posix_spawnattr_destroy(&attributes_); }
    // A copy would destroy the same attributes a second time.
    default_signals(const default_signals&) = delete;
    default_signals& operator=(const default_signals&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Builds the null-terminated array that posix_spawn expects. The pointers lead into `texts`, which
// must therefore outlive the spawn and stay unchanged until then.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs zelk; `input` is the descriptor its standard input reads, `output` the one its standard
// output writes (-1: a temporary file read back into run_result::out).
run_result spawn_zelk(const std::vector<std::string>& args, const std::vector<std::string>& environment, int input,
                      int output) {
    // Temporary files, not pipes: a chatty run can never fill a pipe and stall.
    int out_fd = output >= 0 ? output : temp_fd(), err_fd = temp_fd();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so a descriptor opened with O_CLOEXEC reaches zelk
    // only under its standard number.
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    std::vector<std::string> argv_text{ZELK_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers_to(argv_text);

    std::vector<std::string> env_text;
    // The inherited ZELK_PATH is dropped before the test's own entries are added, so the runner's
    // setting cannot reach zelk, yet a test can still supply one.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ZELK_PATH=", 10) != 0) env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), environment.begin(), environment.end());
    std::vector<char*> envp = pointers_to(env_text);

    run_result result;
    pid_t pid = 0;
    default_signals signals;
    // posix_spawn returns an error number, not -1, on failure; the result's status then keeps its
    // initial -1.
    if (posix_spawn(&pid, ZELK_BINARY, &actions, signals.get(), argv.data(), envp.data()) == 0) {
        // With a copy still open here, a producer writing to a zelk that quit early would block on
        // a full pipe instead of getting SIGPIPE.
        if (input >= 0) ::close(input); // zelk holds the only reading end now
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // A descriptor passed in by the caller is neither read nor closed here.
    if (output < 0) {
        result.out = read_fd(out_fd);
        ::close(out_fd);
    }
    result.err = read_fd(err_fd);
    ::close(err_fd);
    return result;
}

} // namespace

run_result run_zelk(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    return spawn_zelk(args, environment, -1, -1);
}

// output_to_closed_pipe wins over output_to, and input_from over input_path. When a pipe or file
// cannot be opened, the result is a default one with status -1, and zelk is not started.
run_result run_zelk(const std::vector<std::string>& args, const run_setup& setup) {
    int output = -1;
    if (setup.output_to_closed_pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        ::close(ends[0]); // nobody will ever read: every write gets SIGPIPE
        output = ends[1];
    } else if (!setup.output_to.empty()) {
        output = ::open(setup.output_to.c_str(), O_WRONLY | O_CLOEXEC);
        if (output < 0) return {};
    }
    if (setup.input_from.empty()) {
        int input = -1;
        if (!setup.input_path.empty()) {
            // O_NOCTTY keeps a terminal opened here from becoming the test runner's controlling
            // terminal.
            input = ::open(setup.input_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
            if (input < 0) return {};
        }
        run_result result = spawn_zelk(args, {}, input, output);
        if (output >= 0) ::close(output);
        return result;
    }

    int pipe_ends[2];
    // Close-on-exec matters here: if zelk inherited the writing end, it would hold its own input
    // open and never see the stream end.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    std::vector<std::string> producer_text = setup.input_from;
    std::vector<char*> producer_argv = pointers_to(producer_text);
    pid_t producer = 0;
    bool started = posix_spawnp(&producer, producer_argv[0], &actions, nullptr, producer_argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]); // the producer holds the only writing end, so zelk sees the stream end
    run_result result;
    if (started) {
        // zelk must run before the producer is waited for. With nobody draining the pipe, a
        // producer with more output than the pipe holds would never finish.
        result = spawn_zelk(args, {}, pipe_ends[0], output);
        ::waitpid(producer, nullptr, 0);
    } else {
        ::close(pipe_ends[0]);
    }
    if (output >= 0) ::close(output);
    return result;
}

// When the spawn fails pid_ stays -1, which makes signal() do nothing and both waits return -1.
// Unlike run_zelk, this passes on the whole environment, ZELK_PATH included.
running_zelk::running_zelk(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_text{ZELK_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    default_signals signals;
    if (posix_spawn(&pid, ZELK_BINARY, &actions, signals.get(), argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

running_zelk::~running_zelk() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The guard is essential: kill() with -1 signals every process the caller is permitted to signal.
void running_zelk::signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

int running_zelk::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // After reaping, the system may give the same number to another process, which the destructor
    // must not kill.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls about every 10 ms, as waitpid with WNOHANG returns 0 while the process runs: 2 seconds
// means about 200 polls. Only the sleeps are counted, so the real limit is slightly longer. With 0
// seconds it kills without polling.
int running_zelk::wait_at_most(double seconds) {
    if (pid_ <= 0) return -1;
    for (double waited = 0; waited < seconds; waited += 0.01) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -2;
}

png_picture read_png(const std::string& path) {
    png_picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // cairo reports failure through an error surface, never a null pointer, so the status is what
    // to test and the surface is destroyed either way.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < picture.height; ++y) {
            // The stride may be wider than the visible pixels, so rows are copied one at a time
            // without their padding; at() relies on exactly `width` words a row.
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

// The first 24 bytes are enough: the signature in 0 to 7, a chunk length, "IHDR" at 12, then width
// at 16 and height at 20, most significant byte first. Width bytes 0, 0, 2, 128 give 2 * 256 + 128
// = 640. A shorter file fails the read and gives {0, 0}.
std::pair<int, int> png_header_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in || std::memcmp(header, signature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) return {0, 0};
    auto big_endian = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    return {big_endian(16), big_endian(20)};
}

} // namespace zelk::cli::testing
