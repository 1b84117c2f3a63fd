/*
 * Calls the sample function for each channel of each frame, gathers the values in memory and hands
 * them to libsndfile in one write.
 */
#include "tests/cli/test_audio.h"

#include <sndfile.h>
#include <vector>

namespace zelk::cli::testing {

bool write_wav(const std::string& path, int rate, int channels, long frames,
               const std::function<double(long frame, int channel)>& sample, bool float_samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (float_samples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<double> interleaved;
    interleaved.reserve(static_cast<size_t>(frames) * channels);
    for (long f = 0; f < frames; ++f) {
        // Channels vary fastest: in stereo, frame 1 of channel 0 lands at index 2.
        for (int c = 0; c < channels; ++c) interleaved.push_back(sample(f, c));
    }
    bool ok = sf_writef_double(file, interleaved.data(), frames) == frames;
    // sf_close stands first so that it runs even after a short write.
    return sf_close(file) == 0 && ok;
}

} // namespace zelk::cli::testing
