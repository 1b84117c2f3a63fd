#include "zelk/cli/run/audio_file.h"

#include "zelk/cli/text/usage_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::cli {
namespace {

// Asked before libsndfile opens standard input: when it cannot read the stream it closes it.
bool standard_input_is_a_pipe() {
    static const bool piped = [] {
        struct stat status {};
        return ::fstat(STDIN_FILENO, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    }();
    return piped;
}

[[noreturn]] void cannot_read(const std::string& path, std::string reason) {
    // libsndfile ends its sentences with a period; our messages are one clause.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    // Some formats need to seek, which a pipe cannot; WAV streams.
    if (path == "-" && standard_input_is_a_pipe()) reason += " (from a pipe, send WAV: sox ... -t wav -)";
    throw usage_error("cannot read '" + audio_source_name(path) + "': " + reason);
}

SNDFILE* open_for_reading(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    if (path == "-") {
        // Nobody types audio: a terminal here means the pipe was forgotten, and reading it
        // would wait for ever without a word.
        if (::isatty(STDIN_FILENO)) {
            throw usage_error(
                "cannot read 'standard input': it is a terminal; pipe the audio in, such as "
                "sox in.flac -t wav - | zelk render -i - ...");
        }
        standard_input_is_a_pipe();
        // Not closed with the handle: standard input belongs to the process.
        SNDFILE* file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
        if (file == nullptr) cannot_read(path, sf_strerror(nullptr));
        return file;
    }
    // The system's reason ("No such file or directory") says more than libsndfile's wrapper.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) cannot_read(path, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) cannot_read(path, std::strerror(EISDIR));
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) cannot_read(path, std::strerror(errno));
    std::fclose(probe);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) cannot_read(path, sf_strerror(nullptr));
    return file;
}

} // namespace

std::string audio_source_name(const std::string& path) { return path == "-" ? "standard input" : path; }

struct audio_file_reader::handle {
    SNDFILE* file;
    ~handle() { sf_close(file); }
};

audio_file_reader::audio_file_reader(std::string path) : path_(std::move(path)) {
    SF_INFO info;
    file_.reset(new handle{open_for_reading(path_, info)});
    if (info.channels < 1 || info.samplerate < 1) cannot_read(path_, "no audio in it");
    info_ = {info.channels, static_cast<double>(info.samplerate), static_cast<int64_t>(info.frames)};
}

audio_file_reader::~audio_file_reader() = default;

std::vector<std::vector<double>> audio_file_reader::read_channels(const std::vector<int>& channels,
                                                                  std::optional<int64_t> max_frames) {
    for (int channel : channels) {
        if (channel < 1 || channel > info_.channels) {
            throw usage_error("'" + audio_source_name(path_) + "' has " + std::to_string(info_.channels) +
                              (info_.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                              std::to_string(channel));
        }
    }
    // Grown as the audio comes, never sized by the header's claim.
    std::vector<std::vector<double>> result(channels.size());
    constexpr int64_t chunk_frames = 4096;
    const auto width = static_cast<size_t>(info_.channels);
    std::vector<double> interleaved(static_cast<size_t>(chunk_frames) * width);
    int64_t done = 0;
    while (!max_frames || done < *max_frames) {
        int64_t ask = max_frames ? std::min(chunk_frames, *max_frames - done) : chunk_frames;
        sf_count_t got = sf_readf_double(file_->file, interleaved.data(), ask);
        if (got <= 0) {
            if (sf_error(file_->file) != SF_ERR_NO_ERROR) cannot_read(path_, sf_strerror(file_->file));
            break;
        }
        for (size_t i = 0; i < channels.size(); ++i) {
            std::vector<double>& samples = result[i];
            const size_t offset = static_cast<size_t>(channels[i] - 1);
            for (sf_count_t frame = 0; frame < got; ++frame) {
                samples.push_back(interleaved[static_cast<size_t>(frame) * width + offset]);
            }
        }
        done += got;
    }
    return result;
}

audio_file_info probe_audio_file(const std::string& path) { return audio_file_reader(path).info(); }

std::vector<std::vector<double>> read_audio_channels(const std::string& path, const std::vector<int>& channels,
                                                     int64_t max_frames) {
    return audio_file_reader(path).read_channels(channels, std::max<int64_t>(0, max_frames));
}

} // namespace zelk::cli
