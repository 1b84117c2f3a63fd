// fifo_ring.h -- a first-in first-out list that keeps its room.
//
// The main thread's work list takes a queue run a millisecond per box; a list that allocates a
// block every few items (as a deque does) would allocate hundreds of times a second. This one
// grows by doubling, keeps what it grew to, and in its steady state never allocates.
// Not thread-safe: the caller holds one lock around every call.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace host_kit {

// T is default-constructible, with a move that does not throw.
template <class T>
class fifo_ring {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    T& front() { return slots_[head_]; }

    // May throw std::bad_alloc, changing nothing.
    void push_back(T&& item) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) % slots_.size()] = std::move(item);
        ++count_;
    }

    // The oldest item, taken out; its slot lets go of what the item held.
    T pop_front() {
        T item = std::move(slots_[head_]);
        slots_[head_] = T{};
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return item;
    }

private:
    void grow() {
        std::vector<T> bigger(slots_.empty() ? 16 : 2 * slots_.size());
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;
    std::size_t head_ = 0, count_ = 0;
};

} // namespace host_kit
