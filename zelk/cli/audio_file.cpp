/*
 * Reads audio files through libsndfile, either just the format or the samples of chosen channels.
 * Both entry points go through open_for_reading, which turns each way of failing to open into a
 * usage_error with a readable reason and returns a handle that closes itself. Samples are read in
 * interleaved chunks and sorted into one array per requested channel.
 */
#include "zelk/cli/audio_file.h"

#include "zelk/cli/usage_error.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace zelk::cli {
namespace {

struct sndfile_closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using sndfile_handle = std::unique_ptr<SNDFILE, sndfile_closer>;

[[noreturn]] void cannot_read(const std::string& path, std::string reason) {
    // libsndfile ends its sentences with a period; our messages are one clause.
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    throw usage_error("cannot read '" + path + "': " + reason);
}

sndfile_handle open_for_reading(const std::string& path, SF_INFO& info) {
    // The system's reason ("No such file or directory") says more than libsndfile's wrapper.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) cannot_read(path, std::strerror(errno));
    // A directory passes stat, so it needs its own test to get the system's wording.
    if (S_ISDIR(status.st_mode)) cannot_read(path, std::strerror(EISDIR));
    // stat can succeed on a file the user may not read; opening it once brings that reason out
    // through errno.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) cannot_read(path, std::strerror(errno));
    std::fclose(probe);

    // libsndfile expects the format field to be zero when it opens a file for reading.
    info = SF_INFO{};
    sndfile_handle file(sf_open(path.c_str(), SFM_READ, &info));
    // There is no handle after a failed open, so the error is asked for with a null one.
    if (!file) cannot_read(path, sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) cannot_read(path, "no audio in it");
    return file;
}

} // namespace

audio_file_info probe_audio_file(const std::string& path) {
    SF_INFO info;
    sndfile_handle file = open_for_reading(path, info);
    return {info.channels, static_cast<double>(info.samplerate), static_cast<int64_t>(info.frames)};
}

std::vector<std::vector<double>> read_audio_channels(const std::string& path,
                                                     const std::vector<int>& channels,
                                                     int64_t max_frames) {
    SF_INFO info;
    sndfile_handle file = open_for_reading(path, info);
    for (int channel : channels) {
        if (channel < 1 || channel > info.channels) {
            throw usage_error("'" + path + "' has " + std::to_string(info.channels) +
                              (info.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                              std::to_string(channel));
        }
    }
    // A negative max_frames counts as 0, and a limit of 48000 on a file of 1000 frames gives 1000.
    int64_t wanted = std::max<int64_t>(0, std::min<int64_t>(max_frames, info.frames));
    std::vector<std::vector<double>> result(channels.size());
    for (auto& samples : result) samples.reserve(static_cast<size_t>(wanted));

    constexpr sf_count_t chunk_frames = 4096;
    std::vector<double> interleaved(static_cast<size_t>(chunk_frames) * info.channels);
    int64_t done = 0;
    while (done < wanted) {
        // For 10000 wanted frames the requests are 4096, 4096 and 1808, so the result never
        // exceeds the limit.
        sf_count_t ask = static_cast<sf_count_t>(std::min<int64_t>(chunk_frames, wanted - done));
        sf_count_t got = sf_readf_double(file.get(), interleaved.data(), ask);
        if (got <= 0) {
            if (sf_error(file.get()) != SF_ERR_NO_ERROR) cannot_read(path, sf_strerror(file.get()));
            break; // a header that promised more frames than the file holds: keep what is there
        }
        for (sf_count_t frame = 0; frame < got; ++frame) {
            for (size_t i = 0; i < channels.size(); ++i) {
                // Channels count from 1 and samples are interleaved: in a stereo file, channel 2
                // of frame 2 is at 2 * 2 + 2 - 1 = 5. A channel asked for twice is stored twice.
                result[i].push_back(interleaved[static_cast<size_t>(frame * info.channels + channels[i] - 1)]);
            }
        }
        done += got;
    }
    return result;
}

} // namespace zelk::cli
