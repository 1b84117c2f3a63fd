// console_relay.h -- passes on what objects post to the host console.
//
// Errors go to standard error at once; posts and warnings go to standard output, unless the
// report is JSON (then they are kept for it) or the user asked for quiet. Main thread.
#pragma once

#include "zelk/runtime/zelk.h"

#include <functional>
#include <vector>

namespace zelk::cli {

class console_relay {
public:
    // print_posts: write posts and warnings to standard output; keep: remember every line.
    console_relay(bool print_posts, bool keep);

    // Takes the lines posted since the last call out of the runtime's console.
    void flush();
    const std::vector<zelk::console_line>& kept() const { return kept_; }
    // Error lines seen so far.
    int errors() const { return errors_; }
    // Also hands every line taken to `listener` (a window's console strip).
    void set_listener(std::function<void(const zelk::console_line&)> listener) { listener_ = std::move(listener); }

private:
    bool print_posts_;
    bool keep_;
    int errors_ = 0;
    std::vector<zelk::console_line> kept_;
    std::function<void(const zelk::console_line&)> listener_;
};

} // namespace zelk::cli
