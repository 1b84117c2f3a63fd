// Any bytes as the audio file of `zelk render --input`, through the command line's reader: it
// either reads samples or throws the user's error; it never crashes, leaks or reads past what it
// owns, and never gives more frames than asked for.
#include "zelk/cli/run/audio_file.h"
#include "zelk/cli/text/usage_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "audio file fuzz: %s\n", what);
    std::abort();
}

// One file per process, rewritten for every input; removed at exit.
struct scratch_file {
    std::string path;
    int fd = -1;
    scratch_file() {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/audio_file_fuzz.XXXXXX";
        fd = ::mkstemp(path.data());
        if (fd < 0) fail("cannot make a scratch file");
    }
    ~scratch_file() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    void hold(const std::uint8_t* data, std::size_t size) const {
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
            fail("cannot write the scratch file");
        }
    }
};

constexpr std::int64_t max_frames = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const scratch_file file;
    file.hold(data, size);
    try {
        const zelk::cli::audio_file_info info = zelk::cli::probe_audio_file(file.path);
        const std::vector<int> channels = info.channels > 1 ? std::vector<int>{info.channels, 1} : std::vector<int>{1};
        const auto samples = zelk::cli::read_audio_channels(file.path, channels, max_frames);
        if (samples.size() != channels.size()) fail("a channel is missing");
        for (const auto& channel : samples) {
            if (channel.size() != samples.front().size()) fail("channels of different lengths");
            if (static_cast<std::int64_t>(channel.size()) > max_frames) fail("more frames than asked for");
        }
    } catch (const zelk::cli::usage_error&) {
        // The user's error: the file is not audio the reader can use.
    }
    return 0;
}
