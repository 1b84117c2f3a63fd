/*
 * Writes small sound files with libsndfile into a temporary folder and reads them back through
 * probe_audio_file and read_audio_channels. The two channels differ in sign and every frame
 * differs in size, so a swapped channel or a shifted read shows up as a wrong number. The cases
 * cover the order of the asked channels, the frame limit, a file shorter than that limit, and the
 * usage_error text for inputs that are refused.
 */
#include "temp_folder.h"
#include "zelk/cli/run/audio_file.h"
#include "zelk/cli/text/usage_error.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace zelk::cli {
namespace {

using testing::temp_folder;

// A stereo file whose left channel counts up and whose right channel is minus the left.
void write_stereo(const std::string& path, int format, int frames, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns from this helper only, so the calling test carries on without its file.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> interleaved;
    // Up to 1024 frames stay inside full scale: 600 frames end at 599/1024, about 0.585.
    for (int i = 0; i < frames; ++i) {
        interleaved.push_back(i / 1024.0);
        interleaved.push_back(-i / 1024.0);
    }
    // The count is in frames, not samples: 600 frames take 1200 doubles.
    sf_writef_double(file, interleaved.data(), frames);
    sf_close(file);
}

TEST(AudioFile, ReadsTheAskedChannelsOfEveryFormat) {
    temp_folder folder;
    struct format_case {
        const char* name;
        int format;
    };
    for (auto c : {format_case{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                   format_case{"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                   format_case{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
        std::string path = folder / c.name;
        write_stereo(path, c.format, 600, 22050);
        audio_file_info info = probe_audio_file(path);
        EXPECT_EQ(info.channels, 2) << c.name;
        EXPECT_EQ(info.sample_rate, 22050) << c.name;
        EXPECT_EQ(info.frames, 600) << c.name;
        // Channels count from 1 and come back in the asked order, so channels[0] is the right,
        // negative one.
        auto channels = read_audio_channels(path, {2, 1}, 500);
        ASSERT_EQ(channels.size(), 2u);
        ASSERT_EQ(channels[0].size(), 500u) << c.name;
        // One 16-bit step is about 3.1e-5, so the tolerance absorbs the rounding.
        EXPECT_NEAR(channels[0][100], -100 / 1024.0, 1e-4) << c.name;
        EXPECT_NEAR(channels[1][499], 499 / 1024.0, 1e-4) << c.name;
    }
}

TEST(AudioFile, StopsAtTheEndOfAShortFile) {
    temp_folder folder;
    write_stereo(folder / "short.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 100, 8000);
    EXPECT_EQ(read_audio_channels(folder / "short.wav", {1}, 10000)[0].size(), 100u);
}

TEST(AudioFile, RefusalsNameTheFileAndTheReason) {
    temp_folder folder;
    std::ofstream(folder / "noise.wav") << "this is no audio file at all, just text";
    write_stereo(folder / "ok.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10, 8000);
    struct bad_case {
        std::string path;
        std::vector<int> channels;
        std::string message;
    };
    const bad_case cases[] = {
        {folder / "missing.wav", {1}, "cannot read '" + folder / "missing.wav" + "': No such file or directory"},
        {folder.path(), {1}, "cannot read '" + folder.path() + "': Is a directory"},
        {folder / "noise.wav", {1}, "cannot read '" + folder / "noise.wav" + "': "},
        {folder / "ok.wav", {3}, "'" + folder / "ok.wav" + "' has 2 channels; there is no channel 3"},
    };
    for (const auto& c : cases) {
        try {
            read_audio_channels(c.path, c.channels, 10);
            ADD_FAILURE() << "read " << c.path;
        } catch (const usage_error& error) {
            // Comparing only the prefix leaves the reason given for noise.wav open.
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
        }
    }
}

} // namespace
} // namespace zelk::cli
