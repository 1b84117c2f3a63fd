// run_outputs.h -- the files a render writes: the end picture, the frames, the animation.
//
// All of them are staged (see staged_output.h) when the render starts, so an output that
// cannot be written is refused before any audio runs, and renamed into place together only
// after the whole render has succeeded, as one (see commit_together). Main thread.
#pragma once

#include "zelk/cli/run/run_options.h"
#include "zelk/cli/run/staged_output.h"
#include "zelk/cli/run/webp_animation.h"
#include "zelk/runtime/zelk.h"

#include <optional>

namespace zelk::cli {

class run_outputs {
public:
    // frame_ms: the time between frames. Throws usage_error for an output that cannot be made.
    run_outputs(const render_options& options, double frame_ms);

    // Whether frames are taken at all (--frames or --animation).
    bool wants_frames() const { return frames_.has_value() || animation_.has_value(); }
    // Frame `index` (0, 1, 2, ... in order), shown from index * frame_ms on.
    void add_frame(const zelk::image& picture, int64_t index);
    int64_t frames_added() const { return frames_added_; }
    // Whether --out wants the picture at the end.
    bool wants_end_picture() const { return png_.has_value(); }
    // Writes everything under its temporary names, then renames it all into place, or, when
    // any target cannot be replaced, nothing.
    void commit(const zelk::image* end_picture);
    // What commit() put in place, one line per output ("wrote x.png, 368 x 136"), on standard
    // error, unless --quiet.
    void say_what_was_written(const zelk::image* end_picture) const;

private:
    render_options options_;
    double frame_ms_;
    std::optional<staged_file> png_;
    std::optional<staged_file> animation_file_;
    std::optional<webp_animation> animation_;
    std::optional<staged_frames> frames_;
    int64_t frames_added_ = 0;
};

} // namespace zelk::cli
