// test_audio.h -- audio files written for a test with libsndfile.
#pragma once

#include <functional>
#include <string>

namespace zelk::cli::testing {

// A 16-bit WAV of `channels` channels and `frames` frames; sample(frame, channel) gives each
// value. 32-bit float instead with float_samples, which keeps NaN and infinities. Returns false
// when libsndfile refuses.
bool write_wav(const std::string& path, int rate, int channels, long frames,
               const std::function<double(long frame, int channel)>& sample, bool float_samples = false);

} // namespace zelk::cli::testing
