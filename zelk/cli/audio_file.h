// audio_file.h -- reading the input of `zelk render --input` with libsndfile.
//
// Any format libsndfile reads (WAV, AIFF, FLAC, Ogg, ...). Only the channels the render feeds
// are kept, as doubles, so a long stereo file costs one or two arrays of the frames rendered.
// Main thread.
#ifndef ZELK_CLI_AUDIO_FILE_H
#define ZELK_CLI_AUDIO_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::cli {

struct audio_file_info {
    int channels = 0;
    double sample_rate = 0;
    int64_t frames = 0;
};

// What the file holds. Throws usage_error "cannot read 'PATH': REASON" when it cannot be opened
// as audio.
audio_file_info probe_audio_file(const std::string& path);

// The samples of the given channels (numbered from 1), at most `max_frames` of each, in the
// order asked. Throws usage_error for an unreadable file or a channel the file does not have.
std::vector<std::vector<double>> read_audio_channels(const std::string& path,
                                                     const std::vector<int>& channels,
                                                     int64_t max_frames);

} // namespace zelk::cli

#endif // ZELK_CLI_AUDIO_FILE_H
