// audio_file.h -- reading the input of `zelk render --input` with libsndfile.
//
// Any format libsndfile reads (WAV, AIFF, FLAC, Ogg, ...), from a file or, for the path "-",
// from standard input (a pipe works for the formats libsndfile streams). Only the channels the
// render feeds are kept, as doubles, so a long stereo file costs one or two arrays of the
// frames rendered. The frame count of a header is never trusted: a stream reports none, and a
// damaged file may claim anything; the audio is read until it ends. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::cli {

struct audio_file_info {
    int channels = 0;
    double sample_rate = 0;
    int64_t frames = 0; // what the header claims; a stream claims nothing useful
};

// The name a path goes by in messages: "standard input" for "-".
std::string audio_source_name(const std::string& path);

// An audio file open for reading, once from the start to the end.
class audio_file_reader {
public:
    // Throws usage_error "cannot read 'PATH': REASON" when it cannot be opened as audio.
    explicit audio_file_reader(std::string path);
    ~audio_file_reader();
    audio_file_reader(const audio_file_reader&) = delete;
    audio_file_reader& operator=(const audio_file_reader&) = delete;

    const audio_file_info& info() const { return info_; }
    // The samples of the given channels (numbered from 1), in the order asked, from where the
    // last read ended to the end of the audio or `max_frames` frames, whichever comes first.
    // Throws usage_error for a read error or a channel the file does not have.
    std::vector<std::vector<double>> read_channels(const std::vector<int>& channels, std::optional<int64_t> max_frames);

private:
    struct handle;
    std::string path_;
    audio_file_info info_;
    std::unique_ptr<handle> file_;
};

// What the file holds, by its header. Throws as audio_file_reader does.
audio_file_info probe_audio_file(const std::string& path);

// The samples of the given channels, at most `max_frames` of each; see read_channels.
std::vector<std::vector<double>> read_audio_channels(const std::string& path, const std::vector<int>& channels,
                                                     int64_t max_frames);

} // namespace zelk::cli
