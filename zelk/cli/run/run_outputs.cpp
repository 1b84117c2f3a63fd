/*
 * Takes a render's pictures as they come and turns them into a PNG, numbered frame files and an
 * animation, whichever the options ask for. Each frame passes through add_frame, which writes it
 * to a staged file, hands it to the animation encoder, or both. commit has to follow the last
 * frame, because it closes the encoder and takes the animation's end from the count of frames
 * added.
 */
#include "zelk/cli/run/run_outputs.h"

#include "zelk/cli/text/usage_error.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace zelk::cli {
namespace {

// The error names shown_path, the path the user gave, since the temporary name would mean nothing
// to them.
void write_picture(const zelk::image& picture, const std::string& temp_path, const std::string& shown_path) {
    std::string error;
    if (!zelk::write_png(picture, temp_path, &error)) {
        throw usage_error("cannot write '" + shown_path + "': " + (error.empty() ? "PNG writing failed" : error));
    }
}

} // namespace

run_outputs::run_outputs(const render_options& options, double frame_ms) : options_(options), frame_ms_(frame_ms) {
    if (options.out_png) png_.emplace(*options.out_png);
    if (options.animation) {
        // File and encoder are made as a pair; commit tests only animation_ before it writes
        // through animation_file_.
        animation_file_.emplace(*options.animation);
        animation_.emplace();
    }
    if (options.frames_dir) frames_.emplace(*options.frames_dir);
}

void run_outputs::add_frame(const zelk::image& picture, int64_t index) {
    if (frames_) {
        staging_guard guard; // the frame's name and its file come into being together
        write_picture(picture, frames_->temp_path_for(index), *options_.frames_dir);
    }
    if (animation_) {
        // Each time is worked out from the index, so rounding does not add up: at 33.333 ms, frame
        // 3 starts at 100 ms, where summing rounded steps would give 99.
        animation_->add({picture.width, picture.height, picture.pixels.data()},
                        std::llround(static_cast<double>(index) * frame_ms_));
    }
    ++frames_added_;
}

void run_outputs::commit(const zelk::image* end_picture) {
    // Encoding makes no file, so a stop need not wait for it.
    std::vector<uint8_t> animation_bytes;
    // The end lies one interval after the last frame's start: 25 frames at 40 ms start at 0 to 960
    // and end at 1000.
    if (animation_) animation_bytes = animation_->finish(std::llround(static_cast<double>(frames_added_) * frame_ms_));
    staging_guard guard; // a stop from now on waits, then lets the render finish
    if (png_ && end_picture != nullptr) write_picture(*end_picture, png_->temp_path(), png_->final_path());
    if (animation_) animation_file_->write(animation_bytes);
    std::vector<staged_output*> staged;
    if (png_) staged.push_back(&*png_);
    if (animation_file_) staged.push_back(&*animation_file_);
    if (frames_) staged.push_back(&*frames_);
    commit_together(staged);
    mark_outputs_final();
}

void run_outputs::say_what_was_written(const zelk::image* end_picture) const {
    if (options_.quiet) return;
    if (options_.out_png && end_picture != nullptr) {
        std::fprintf(stderr, "zelk: wrote %s, %d x %d\n", options_.out_png->c_str(), end_picture->width,
                     end_picture->height);
    }
    const std::string frames = std::to_string(frames_added_) + (frames_added_ == 1 ? " frame" : " frames");
    if (options_.frames_dir)
        std::fprintf(stderr, "zelk: wrote %s into %s\n", frames.c_str(), options_.frames_dir->c_str());
    if (options_.animation) std::fprintf(stderr, "zelk: wrote %s, %s\n", options_.animation->c_str(), frames.c_str());
}

} // namespace zelk::cli
