// block_fifo against std::deque, one thread: every operation sequence the bytes describe must
// give the same elements in the same order, keep the construction capacity promise, and destroy
// every element exactly once. (Cross-thread ordering is the stress test's and ThreadSanitizer's.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "framework/block_fifo.h"

namespace {

// Counts live instances, so leaks and double destruction show up.
struct counted {
    static inline long live = 0;
    std::uint64_t value = 0;
    counted() { ++live; }
    explicit counted(std::uint64_t v) : value(v) { ++live; }
    counted(const counted& other) : value(other.value) { ++live; }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t capacity = capacities[data[0] % std::size(capacities)];
    {
        quaddle::mirt::block_fifo<counted> fifo(capacity);
        std::deque<std::uint64_t> model;
        std::uint64_t next = 0;
        for (std::size_t i = 1; i < size; ++i) {
            const std::uint8_t op = data[i];
            // Now and then an operation repeats 600 times, so short inputs still cross blocks.
            const int repeat = (op >> 3) == 31 ? 600 : 1;
            for (int r = 0; r < repeat; ++r) {
                switch (op & 7) {
                case 0:
                case 1:
                    if (!fifo.enqueue(counted(next))) fail("enqueue failed without memory pressure");
                    model.push_back(next++);
                    break;
                case 2:
                    if (fifo.try_enqueue(counted(next))) {
                        model.push_back(next++);
                    } else if (model.size() < capacity) {
                        fail("try_enqueue refused below the construction capacity");
                    }
                    break;
                case 3:
                case 4:
                case 5: {
                    counted out;
                    const bool got = fifo.try_dequeue(out);
                    if (got != !model.empty()) fail("try_dequeue disagrees about emptiness");
                    if (got) {
                        if (out.value != model.front()) fail("try_dequeue out of order");
                        model.pop_front();
                    }
                    break;
                }
                default: {
                    const counted* oldest = fifo.peek();
                    if ((oldest != nullptr) != !model.empty()) fail("peek disagrees about emptiness");
                    if (oldest && oldest->value != model.front()) fail("peek shows the wrong element");
                    break;
                }
                }
            }
        }
        if (counted::live != static_cast<long>(model.size())) fail("live elements differ from the model");
    }
    if (counted::live != 0) fail("elements left alive after destruction");
    return 0;
}
