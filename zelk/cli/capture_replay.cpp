#include "zelk/cli/capture_replay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk::cli {
namespace {

uint64_t capture_length(double samples) {
    if (!(samples >= 1)) return 1; // the attribute clamps to 1 from below
    // The scope counts capture positions in 32 bits; longer captures never complete.
    constexpr double longest = static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<uint64_t>(std::min(samples, longest));
}

// The scope's ring, place for place: a resize keeps samples at their storage places and folds
// the newest position into the new length. `written` keeps places never fed out of the result.
class history_replay {
public:
    explicit history_replay(uint64_t length) { resize(length); }

    void resize(uint64_t length) {
        if (length == buffer_.size()) return;
        buffer_.resize(length, 0.0);
        written_.resize(length, 0);
        if (position_ >= static_cast<int64_t>(length)) position_ %= static_cast<int64_t>(length);
    }

    void process(double value) {
        position_ += 1;
        if (position_ >= static_cast<int64_t>(buffer_.size())) position_ -= static_cast<int64_t>(buffer_.size());
        buffer_[static_cast<size_t>(position_)] = value;
        written_[static_cast<size_t>(position_)] = 1;
    }

    // Display order, oldest first, as the scope's get(index) reads it.
    std::vector<double> shown() const {
        std::vector<double> out;
        size_t length = buffer_.size();
        for (size_t index = 0; index < length; ++index) {
            size_t j = static_cast<size_t>(position_ + 1) + index;
            if (j >= length) j -= length;
            if (written_[j]) out.push_back(buffer_[j]);
        }
        return out;
    }

private:
    std::vector<double> buffer_;
    std::vector<char> written_;
    int64_t position_ = -1; // place of the newest sample; -1 before the first
};

// The trigger capturer's state machine, step for step.
class trigger_replay {
public:
    explicit trigger_replay(uint64_t length) : hidden_(length, 0.0), shown_(length, 0.0) {}

    void resize(uint64_t length) {
        hidden_.resize(length, 0.0);
        shown_.resize(length, 0.0);
    }

    void process(double value, double trigger, const capture_settings& settings) {
        bool condition = settings.direction == 0   ? trigger > settings.threshold
                         : settings.direction == 1 ? trigger < settings.threshold
                                                   : false;
        int64_t length = static_cast<int64_t>(hidden_.size());
        if (armed_) {
            if (condition) {
                ++triggers_;
                index_ = -1;
                armed_ = false;
                capturing_ = true;
            }
        } else if (!condition) {
            armed_ = index_ < 0 || index_ >= length;
        }
        int64_t k = static_cast<int64_t>(index_) + 1;
        index_ = static_cast<int32_t>(static_cast<uint32_t>(k)); // wraps as the scope's 32-bit index
        if (k >= 0 && k < length) {
            hidden_[static_cast<size_t>(k)] = value;
        } else if (capturing_) {
            std::swap(hidden_, shown_);
            capturing_ = false;
            ++captures_;
        }
    }

    int64_t captures() const { return captures_; }
    int64_t triggers() const { return triggers_; }
    const std::vector<double>& shown() const { return shown_; }

private:
    std::vector<double> hidden_;
    std::vector<double> shown_;
    bool armed_ = true;
    bool capturing_ = false;
    int32_t index_ = -1;
    int64_t captures_ = 0;
    int64_t triggers_ = 0;
};

} // namespace

replay_result replay_capture(const std::vector<settings_change>& changes, int64_t total_frames,
                             const std::function<double(int64_t)>& value,
                             const std::function<double(int64_t)>& trigger) {
    capture_settings current = changes.empty() ? capture_settings{} : changes.front().settings;
    uint64_t length = capture_length(current.samples);
    history_replay history(length);
    trigger_replay triggered(length);
    int mode = current.mode;
    int64_t consumed = 0; // frames handed to a capturer so far

    for (size_t i = 0; i < std::max<size_t>(changes.size(), 1); ++i) {
        if (!changes.empty()) {
            const capture_settings& next = changes[i].settings;
            uint64_t next_length = capture_length(next.samples);
            if (next.mode != mode) {
                // A new capturer of the other kind; nothing carries over.
                mode = next.mode;
                history = history_replay(next_length);
                triggered = trigger_replay(next_length);
            } else if (next_length != length) {
                history.resize(next_length);
                triggered.resize(next_length);
            }
            length = next_length;
            current = next;
        }
        int64_t end = i + 1 < changes.size() ? std::min(changes[i + 1].frame, total_frames) : total_frames;
        if (!current.active) continue;
        for (; consumed < end; ++consumed) {
            if (mode == 1) {
                triggered.process(value(consumed), trigger(consumed), current);
            } else {
                history.process(value(consumed));
            }
        }
    }

    replay_result result;
    result.mode = mode;
    if (mode == 1) {
        result.captures = triggered.captures();
        result.triggers = triggered.triggers();
        if (result.captures > 0) result.shown = triggered.shown();
    } else {
        result.shown = history.shown();
    }
    return result;
}

} // namespace zelk::cli
