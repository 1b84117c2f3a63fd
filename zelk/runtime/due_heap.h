// due_heap.h -- pending clocks ordered by due time, then by the order they were set.
//
// Each clock keeps its own place in the heap, so that re-arming it (taking it out and putting it
// back, a thousand times a second for a drain clock) costs a few swaps and never allocates: the
// room is reserved while clocks are created, where running out of memory can still be answered.
// The keys sit in the heap beside their clocks: a sift compares without visiting the clocks.
// Not thread-safe: the caller holds one lock around every call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelk::detail {

// Node has `double due`, an unsigned `seq` (unique per arming) and `std::size_t heap_index`.
template <class Node>
class due_heap {
public:
    bool empty() const { return nodes_.empty(); }
    std::size_t size() const { return nodes_.size(); }
    Node* top() const { return nodes_.front().node; }
    // The node at a place, 0 to size() - 1, in no particular order.
    Node* at(std::size_t i) const { return nodes_[i].node; }

    // Room for `n` nodes without allocating. May throw std::bad_alloc, changing nothing.
    void reserve(std::size_t n) {
        if (n > nodes_.capacity()) nodes_.reserve(std::max(n, 2 * nodes_.capacity()));
    }

    // Never allocates within the reserved room.
    void push(Node* n) {
        n->heap_index = nodes_.size();
        nodes_.push_back(entry{n->due, n->seq, n});
        sift_up(n->heap_index);
    }

    // The hole it leaves goes down to a leaf along the earlier children, and the last entry fills
    // it from there: one comparison a level where a sift-down takes two, and the last entry, one
    // of the latest, seldom climbs far.
    void remove(Node* n) {
        std::size_t i = n->heap_index;
        const entry last = nodes_.back();
        nodes_.pop_back();
        const std::size_t count = nodes_.size();
        if (i == count) return; // it was the last
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= count) break;
            if (child + 1 < count) child += before(nodes_[child + 1], nodes_[child]);
            place(nodes_[child], i);
            i = child;
        }
        place(last, i);
        sift_up(i);
    }

private:
    struct entry {
        double due;
        decltype(Node::seq) seq;
        Node* node;
    };

    // Without branches: which of two children is earlier is as good as random, and a mispredicted
    // branch a level would cost more than the comparison.
    static bool before(const entry& a, const entry& b) {
        return (a.due < b.due) | ((a.due == b.due) & (a.seq < b.seq));
    }

    void place(const entry& e, std::size_t i) {
        nodes_[i] = e;
        e.node->heap_index = i;
    }

    void sift_up(std::size_t i) {
        const entry e = nodes_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!before(e, nodes_[parent])) break;
            place(nodes_[parent], i);
            i = parent;
        }
        place(e, i);
    }

    std::vector<entry> nodes_;
};

} // namespace zelk::detail
