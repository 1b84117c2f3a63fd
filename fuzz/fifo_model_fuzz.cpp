// block_fifo against std::deque, one thread: every operation sequence the bytes describe, element
// by element and in runs, must give the same elements in the same order, keep the construction
// capacity promise, and destroy every element exactly once. (Cross-thread ordering is the stress
// test's and ThreadSanitizer's.)
#include "framework/block_fifo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <type_traits>
#include <vector>

namespace {

// Counts live instances, so leaks and double destruction show up.
struct counted {
    static inline long live = 0;
    std::uint64_t value = 0;
    counted() { ++live; }
    explicit counted(std::uint64_t v) : value(v) { ++live; }
    counted(const counted& other) noexcept : value(other.value) { ++live; }
    counted(counted&& other) noexcept : value(other.value) { ++live; }
    counted& operator=(const counted&) = default;
    counted& operator=(counted&&) noexcept = default;
    ~counted() { --live; }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fifo model mismatch: %s\n", what);
    std::abort();
}

constexpr std::uint64_t capacities[] = {1, 2, 3, 7, 510, 511, 512, 1023, 1024, 1500};
// Run lengths: empty, short, the transport's block, block sized and beyond any block.
constexpr std::uint64_t run_lengths[] = {0, 1, 2, 3, 5, 8, 63, 64, 65, 100, 255, 256, 510, 511, 512, 1000};

// What an element holds, for comparing with the model.
std::uint64_t value_of(const counted& e) { return e.value; }
std::uint64_t value_of(std::uint64_t e) { return e; }

// Replays the operations on a queue of E: `counted` checks lifetimes and takes the element-wise
// paths, a plain integer the block copies of the run operations.
template <typename E>
void replay(const std::uint8_t* data, std::size_t size, std::uint64_t capacity) {
    quaddle::mirt::block_fifo<E> fifo(capacity);
    std::deque<std::uint64_t> model;
    std::vector<E> scratch; // run source and destination, kept between runs
    std::uint64_t next = 0;
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t op = data[i];
        // Now and then an operation repeats 600 times, so short inputs still cross blocks.
        const int repeat = (op >> 3) == 31 ? 600 : 1;
        for (int r = 0; r < repeat; ++r) {
            switch (op & 7) {
            case 0:
            case 1:
                if (!fifo.enqueue(E(next))) fail("enqueue failed without memory pressure");
                model.push_back(next++);
                break;
            case 2:
                if (fifo.try_enqueue(E(next))) {
                    model.push_back(next++);
                } else if (model.size() < capacity) {
                    fail("try_enqueue refused below the construction capacity");
                }
                break;
            case 3:
            case 4:
            case 5: {
                E out{};
                const bool got = fifo.try_dequeue(out);
                if (got != !model.empty()) fail("try_dequeue disagrees about emptiness");
                if (got) {
                    if (value_of(out) != model.front()) fail("try_dequeue out of order");
                    model.pop_front();
                }
                break;
            }
            case 6: {
                // Bit 3 picks the side, bits 4 to 7 the length.
                const std::uint64_t length = run_lengths[(op >> 4) & 15];
                scratch.resize(length);
                if ((op & 8) == 0) {
                    for (std::uint64_t k = 0; k < length; ++k) scratch[k] = E(next + k);
                    const std::uint64_t room = fifo.write_room(length);
                    const bool stored = fifo.try_enqueue_run(scratch.data(), length);
                    if (stored != (room >= length)) fail("try_enqueue_run disagrees with write_room");
                    if (stored) {
                        for (std::uint64_t k = 0; k < length; ++k) model.push_back(next++);
                    }
                } else {
                    const std::uint64_t got = fifo.try_dequeue_run(scratch.data(), length);
                    if (got > length || got > model.size()) fail("try_dequeue_run took too many");
                    if ((got == 0) != (length == 0 || model.empty())) fail("try_dequeue_run took none");
                    for (std::uint64_t k = 0; k < got; ++k) {
                        if (value_of(scratch[k]) != model.front()) fail("try_dequeue_run out of order");
                        model.pop_front();
                    }
                }
                break;
            }
            default: {
                const E* oldest = fifo.peek();
                if ((oldest != nullptr) != !model.empty()) fail("peek disagrees about emptiness");
                if (oldest && value_of(*oldest) != model.front()) fail("peek shows the wrong element");
                break;
            }
            }
        }
    }
    scratch.clear();
    if constexpr (std::is_same_v<E, counted>) {
        if (counted::live != static_cast<long>(model.size())) fail("live elements differ from the model");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t capacity = capacities[data[0] % std::size(capacities)];
    replay<counted>(data, size, capacity);
    if (counted::live != 0) fail("elements left alive after destruction");
    replay<std::uint64_t>(data, size, capacity);
    return 0;
}
