// due_heap.h -- pending clocks ordered by due time, then by the order they were set.
//
// Each clock keeps its own place in the heap, so that re-arming it (taking it out and putting it
// back, a thousand times a second for a drain clock) costs a few swaps and never allocates: the
// room is reserved while clocks are created, where running out of memory can still be answered.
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
    Node* top() const { return nodes_.front(); }
    // The node at a place, 0 to size() - 1, in no particular order.
    Node* at(std::size_t i) const { return nodes_[i]; }

    // Room for `n` nodes without allocating. May throw std::bad_alloc, changing nothing.
    void reserve(std::size_t n) {
        if (n > nodes_.capacity()) nodes_.reserve(std::max(n, 2 * nodes_.capacity()));
    }

    // Never allocates within the reserved room.
    void push(Node* n) {
        n->heap_index = nodes_.size();
        nodes_.push_back(n);
        sift_up(n->heap_index);
    }

    void remove(Node* n) {
        const std::size_t i = n->heap_index;
        const std::size_t last = nodes_.size() - 1;
        if (i != last) {
            place(nodes_[last], i);
            nodes_.pop_back();
            if (i > 0 && before(nodes_[i], nodes_[(i - 1) / 2]))
                sift_up(i);
            else
                sift_down(i);
        } else {
            nodes_.pop_back();
        }
    }

private:
    static bool before(const Node* a, const Node* b) {
        return a->due < b->due || (a->due == b->due && a->seq < b->seq);
    }

    void place(Node* n, std::size_t i) {
        nodes_[i] = n;
        n->heap_index = i;
    }

    void sift_up(std::size_t i) {
        Node* n = nodes_[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!before(n, nodes_[parent])) break;
            place(nodes_[parent], i);
            i = parent;
        }
        place(n, i);
    }

    void sift_down(std::size_t i) {
        Node* n = nodes_[i];
        const std::size_t count = nodes_.size();
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= count) break;
            if (child + 1 < count && before(nodes_[child + 1], nodes_[child])) ++child;
            if (!before(nodes_[child], n)) break;
            place(nodes_[child], i);
            i = child;
        }
        place(n, i);
    }

    std::vector<Node*> nodes_;
};

} // namespace zelk::detail
