#pragma once
// Lock-free first-in first-out queue for exactly one producer thread and one consumer thread.
//
// Storage is a ring of blocks. Each block is a power-of-two array of slots with its own read and
// write index, so the producer and the consumer work on different memory almost all the time, and
// the queue grows by linking a further block into the ring without moving existing elements.
//
// Synchronisation uses only atomic loads (acquire) and stores (release): no read-modify-write, no
// locks. Every published field has exactly one writer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quaddle::mirt {

// One block of the ring; the header sits at the start of the block's single allocation, followed
// by the slot array. Never copied.
// Invariant: indices stay in 0..index_mask; the block is empty when read_index == write_index and
// full when ((write_index + 1) & index_mask) == read_index, so it holds at most index_mask elements.
struct fifo_block {
    // Consumer's group.
    std::atomic<std::uint64_t> read_index{0}; // written by the consumer only
    std::uint64_t cached_write_index = 0;     // consumer-private copy of write_index

    // Producer's group: its own cache line, so the two sides never write the same line.
    alignas(64) std::atomic<std::uint64_t> write_index{0}; // written by the producer only
    std::uint64_t cached_read_index = 0;                   // producer-private copy of read_index

    // The rest: written at creation, except next, which only the producer changes.
    alignas(64) std::atomic<fifo_block*> next{nullptr};
    void* slots = nullptr;        // element storage, suitably aligned for the element type
    std::uint64_t index_mask = 0; // slot count - 1
    void* allocation = nullptr;   // the raw allocation holding this block; handed back on free

    fifo_block() = default;
    fifo_block(const fifo_block&) = delete;
    fifo_block& operator=(const fifo_block&) = delete;
};

static_assert(offsetof(fifo_block, write_index) == 64, "producer fields start one line in");
static_assert(offsetof(fifo_block, next) == 128, "shared fields start two lines in");

template <typename T>
class block_fifo {
public:
    // Owner thread: before either side uses the queue. Allocates room for at least `capacity`
    // elements up front; throws std::bad_alloc when an allocation fails.
    explicit block_fifo(std::uint64_t capacity) {
        fifo_block* first = nullptr;
        if (capacity < 1024) {
            // The smallest power of two strictly greater than the capacity.
            std::uint64_t p = capacity;
            p |= p >> 1;
            p |= p >> 2;
            p |= p >> 4;
            p |= p >> 8;
            last_block_slots = p + 1;
            first = make_block(last_block_slots);
            if (first == nullptr) throw std::bad_alloc();
            first->next.store(first, std::memory_order_release);
        } else {
            // Enough 511-element blocks for the capacity plus one spare block, so that a consumer
            // parked on a drained block never makes the producer allocate below the capacity.
            // Written as q + (r + 1021) / 511 so that it cannot overflow.
            last_block_slots = 512;
            const std::uint64_t block_count = capacity / 511 + (capacity % 511 + 1021) / 511;
            // One allocation reserves them all, but a block joins the ring only when the producer
            // finds every block of the ring in use (see put_in_other_block): the ring holds as many
            // blocks as the deepest backlog has needed, and a producer whose consumer keeps up goes
            // round the blocks it has, so pages the queue never needs are never touched and never
            // become resident.
            const std::size_t stride = reserved_block_stride();
            if (block_count > (SIZE_MAX - reserve_alignment) / stride) throw std::bad_alloc();
            reserve_ = ::operator new(block_count* stride + reserve_alignment - 1, std::nothrow);
            if (reserve_ == nullptr) throw std::bad_alloc();
            reserved_first_ =
                reinterpret_cast<std::byte*>(align_up(reinterpret_cast<std::uintptr_t>(reserve_), reserve_alignment));
            reserved_count_ = block_count;
            first = make_reserved_block();
            first->next.store(first, std::memory_order_release);
        }

        read_block.store(first, std::memory_order_release);
        write_block.store(first, std::memory_order_release);
        consumer_block_ = first;
        producer_block_ = first;
        // Whichever thread touches the queue first sees it complete.
        full_fence();
    }

    block_fifo(const block_fifo&) = delete;
    block_fifo& operator=(const block_fifo&) = delete;

    // Owner thread: after both sides have stopped. Destroys the remaining elements, frees every block.
    ~block_fifo() {
        full_fence();
        fifo_block* const start = read_block.load(std::memory_order_acquire);
        fifo_block* b = start;
        do {
            fifo_block* following = b->next.load(std::memory_order_acquire);
            const std::uint64_t end = b->write_index.load(std::memory_order_acquire);
            for (std::uint64_t i = b->read_index.load(std::memory_order_acquire); i != end;
                 i = (i + 1) & b->index_mask) {
                std::destroy_at(slot(b, i));
            }
            ::operator delete(b->allocation); // null for a reserved block
            b = following;
        } while (b != start);
        ::operator delete(reserve_);
    }

    // Producer thread. Appends, allocating a further block when every block is full.
    // False only when that allocation fails; the element is then not stored.
    bool enqueue(const T& element) noexcept(std::is_nothrow_copy_constructible_v<T>) { return put<true>(element); }
    bool enqueue(T&& element) noexcept(std::is_nothrow_move_constructible_v<T>) {
        return put<true>(std::move(element));
    }

    // Producer thread. Appends if a free slot exists in the ring; never allocates.
    bool try_enqueue(const T& element) noexcept(std::is_nothrow_copy_constructible_v<T>) { return put<false>(element); }
    bool try_enqueue(T&& element) noexcept(std::is_nothrow_move_constructible_v<T>) {
        return put<false>(std::move(element));
    }

    // Producer thread. Free slots in the write block, never more than there are; the
    // consumer's index is read only when the cached copy shows fewer than `wanted`. The room only
    // grows until the producer's next enqueue (the consumer only frees slots), so a run of at most
    // the result is then accepted.
    std::uint64_t write_room(std::uint64_t wanted) noexcept {
        return room_in(producer_block_, producer_index_, wanted);
    }

    // Producer thread. Copies the `count` elements at `first` into the write block and
    // publishes them with one store, if write_room(count) >= count; otherwise stores nothing and
    // returns false, leaving block changes and growth to enqueue. Never allocates.
    bool try_enqueue_run(const T* first,
                         std::uint64_t count) noexcept requires std::is_nothrow_copy_constructible_v<T> {
        fifo_block* const b = producer_block_;
        const std::uint64_t w = producer_index_;
        if (room_in(b, w, count) < count) return false;
        if (count == 0) return true;
        // The free slots may wrap past the end of the block's array: at most two stretches.
        const std::uint64_t to_end = b->index_mask + 1 - w;
        const std::uint64_t head = count < to_end ? count : to_end;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(slot_storage(b, w), first, head * sizeof(T));
            std::memcpy(slot_storage(b, 0), first + head, (count - head) * sizeof(T));
        } else {
            for (std::uint64_t i = 0; i < head; ++i) ::new (slot_storage(b, w + i)) T(first[i]);
            for (std::uint64_t i = head; i < count; ++i) ::new (slot_storage(b, i - head)) T(first[i]);
        }
        producer_index_ = (w + count) & b->index_mask;
        b->write_index.store(producer_index_, std::memory_order_release);
        return true;
    }

    // Consumer thread. Moves up to `max` of the oldest elements into out[0..] and removes
    // them, all from the one block that holds the oldest, publishing its read_index once; returns
    // how many (0 when empty or max is 0). Block changes follow try_dequeue.
    std::uint64_t try_dequeue_run(T* out, std::uint64_t max) noexcept
        requires(std::is_nothrow_move_assignable_v<T>&& std::is_nothrow_destructible_v<T>) {
        if (max == 0) return 0;
        fifo_block* const from = block_with_oldest();
        if (from == nullptr) return 0;
        if (from != consumer_block_) move_consumer_to(from);
        return take_run(out, max);
    }

    // Consumer thread. Moves the oldest element into `out` and removes it; false when empty.
    bool try_dequeue(T& out) noexcept(std::is_nothrow_move_assignable_v<T>&& std::is_nothrow_destructible_v<T>) {
        if (fifo_block* const from = block_with_oldest(); from != nullptr) {
            // Move the consumer on only now that it is certain the block holds an element.
            if (from != consumer_block_) move_consumer_to(from);
            take(out);
            return true;
        }
        return false;
    }

    // Consumer thread. Address of the oldest element without removing it; null when empty.
    // Valid until the next consumer call.
    T* peek() noexcept {
        fifo_block* const b = block_with_oldest();
        if (b == nullptr) return nullptr;
        return slot(b, b == consumer_block_ ? consumer_index_ : b->read_index.load(std::memory_order_relaxed));
    }

private:
    static void full_fence() noexcept {
        // ThreadSanitizer does not model fences and says so; nothing it checks relies on these two,
        // since the producer and the consumer synchronise through acquire and release alone.
#if defined(__GNUC__) && !defined(__clang__) // clang has no such warning to silence
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wtsan"
#endif
        std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }

    // Address of slot i, for constructing an element there.
    static void* slot_storage(fifo_block* b, std::uint64_t i) noexcept {
        return static_cast<std::byte*>(b->slots) + i * sizeof(T);
    }
    // The element living in slot i.
    static T* slot(fifo_block* b, std::uint64_t i) noexcept {
        return std::launder(static_cast<T*>(slot_storage(b, i)));
    }

    static constexpr std::uintptr_t align_up(std::uintptr_t p, std::uintptr_t a) noexcept {
        return (p + a - 1) & ~(a - 1);
    }
    // Alignment of every reserved block: the header's, or the element's if that is larger.
    static constexpr std::size_t reserve_alignment = alignof(T) > alignof(fifo_block) ? alignof(T)
                                                                                      : alignof(fifo_block);

    // Lays out a block of `slot_count` slots at `header` and returns it; `allocation` is what to
    // free with it (null for a reserved block).
    static fifo_block* place_block(std::uintptr_t header, std::uint64_t slot_count, void* allocation) noexcept {
        auto* const b = ::new (reinterpret_cast<void*>(header)) fifo_block();
        b->slots = reinterpret_cast<void*>(align_up(header + sizeof(fifo_block), alignof(T)));
        b->index_mask = slot_count - 1;
        b->allocation = allocation;
        return b;
    }

    // Any thread: the result is private to the caller until published. Null when allocation fails.
    static fifo_block* make_block(std::uint64_t slot_count) noexcept {
        const std::size_t bytes = sizeof(fifo_block) + alignof(fifo_block) - 1 + alignof(T) - 1 +
                                  static_cast<std::size_t>(slot_count) * sizeof(T);
        void* const raw = ::operator new(bytes, std::nothrow);
        if (raw == nullptr) return nullptr;
        return place_block(align_up(reinterpret_cast<std::uintptr_t>(raw), alignof(fifo_block)), slot_count, raw);
    }

    // Bytes from one reserved block of 512 slots to the next: header, slots, alignment.
    static constexpr std::size_t reserved_block_stride() noexcept {
        return align_up(align_up(sizeof(fifo_block), alignof(T)) + 512 * sizeof(T), reserve_alignment);
    }
    // The reserved block k, made or not.
    fifo_block* reserved_block(std::uint64_t k) const noexcept {
        return reinterpret_cast<fifo_block*>(reserved_first_ + k * reserved_block_stride());
    }
    // Owner thread: at construction, then the producer thread. Makes the next reserved block not
    // made yet, for the caller to link into the ring; null when every reserved block is made.
    fifo_block* make_reserved_block() noexcept {
        if (reserved_made_ == reserved_count_) return nullptr;
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(reserved_block(reserved_made_));
        ++reserved_made_;
        return place_block(at, 512, nullptr);
    }

    // Producer thread. The fast path: room in the write block. Small enough to be inlined.
    template <bool may_allocate, typename U>
    bool put(U&& element) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
        fifo_block* const b = producer_block_;
        const std::uint64_t w = producer_index_;
        const std::uint64_t w1 = (w + 1) & b->index_mask;
        if (w1 != b->cached_read_index || w1 != (b->cached_read_index = b->read_index.load(std::memory_order_acquire)))
            [[likely]] {
            ::new (slot_storage(b, w)) T(std::forward<U>(element));
            producer_index_ = w1;
            b->write_index.store(w1, std::memory_order_release);
            return true;
        }
        return put_in_other_block<may_allocate>(b, std::forward<U>(element));
    }

    // Producer thread. The write block b is full: move on to the next block, or grow the ring,
    // with a reserved block while there is one (no allocation), else with a new one.
    template <bool may_allocate, typename U>
    [[gnu::noinline]] bool put_in_other_block(fifo_block* const b,
                                              U&& element) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
        // Every block between the write block and the consumer's block is empty.
        fifo_block* n = b->next.load(std::memory_order_acquire);
        if (n != read_block.load(std::memory_order_acquire)) {
            const std::uint64_t nw = n->write_index.load(std::memory_order_relaxed); // this thread's own
            n->cached_read_index = n->read_index.load(std::memory_order_acquire);
            ::new (slot_storage(n, nw)) T(std::forward<U>(element));
            producer_block_ = n;
            producer_index_ = (nw + 1) & n->index_mask;
            n->write_index.store(producer_index_, std::memory_order_release);
            write_block.store(n, std::memory_order_release);
            return true;
        }

        // Every block is in use: grow by a reserved block while one is left; past the reserve (or
        // without one), by doubling up to 512 slots, then by 512 at a time.
        fifo_block* fresh = make_reserved_block();
        std::uint64_t s = 512;
        if (fresh == nullptr) {
            if constexpr (!may_allocate) return false;
            s = last_block_slots < 512 ? last_block_slots * 2 : last_block_slots;
            fresh = make_block(s);
            if (fresh == nullptr) return false;
        }
        if constexpr (std::is_nothrow_constructible_v<T, U&&>) {
            ::new (slot_storage(fresh, 0)) T(std::forward<U>(element));
        } else {
            try {
                ::new (slot_storage(fresh, 0)) T(std::forward<U>(element));
            } catch (...) {
                if (fresh->allocation == nullptr) --reserved_made_; // the reserved block stays unmade
                ::operator delete(fresh->allocation);
                throw;
            }
        }
        last_block_slots = s;
        fresh->cached_write_index = 1;
        fresh->write_index.store(1, std::memory_order_release);
        fresh->next.store(n, std::memory_order_release);
        b->next.store(fresh, std::memory_order_release);
        producer_block_ = fresh;
        producer_index_ = 1;
        write_block.store(fresh, std::memory_order_release);
        return true;
    }

    // Producer thread. Free slots of the write block b whose write_index is w; refreshes the cached
    // read_index only when the cached one leaves fewer than `wanted`.
    static std::uint64_t room_in(fifo_block* b, std::uint64_t w, std::uint64_t wanted) noexcept {
        // One slot always stays empty, so that full and empty differ: the room is r - w - 1.
        std::uint64_t room = (b->cached_read_index - w - 1) & b->index_mask;
        if (room < wanted) {
            b->cached_read_index = b->read_index.load(std::memory_order_acquire);
            room = (b->cached_read_index - w - 1) & b->index_mask;
        }
        return room;
    }

    // Consumer thread. Whether b, whose read_index is r, holds an element; refreshes the cached
    // write_index only when the cached one says empty.
    static bool has_element(fifo_block* b, std::uint64_t r) noexcept {
        return r != b->cached_write_index ||
               r != (b->cached_write_index = b->write_index.load(std::memory_order_acquire));
    }

    // Consumer thread. The block that holds the oldest element: the consumer's block, or the block
    // after it once the producer has moved on. Null when the queue is empty. Does not move the
    // consumer.
    fifo_block* block_with_oldest() noexcept {
        fifo_block* const b = consumer_block_;
        if (has_element(b, consumer_index_)) [[likely]]
            return b;
        if (b == write_block.load(std::memory_order_acquire)) return nullptr;
        // The producer has moved on, but it may have filled b further before it did; having seen
        // write_block change, b's final write_index is visible now.
        if (has_element(b, consumer_index_)) return b;
        fifo_block* const n = b->next.load(std::memory_order_acquire);
        n->cached_write_index = n->write_index.load(std::memory_order_acquire);
        return n;
    }

    // Consumer thread. Makes n, which holds the oldest element, the consumer's block.
    void move_consumer_to(fifo_block* n) noexcept {
        consumer_block_ = n;
        consumer_index_ = n->read_index.load(std::memory_order_relaxed); // this thread's own
        read_block.store(n, std::memory_order_release);
    }

    // Consumer thread. Moves the oldest element of the consumer's block out and frees its slot for
    // the producer.
    void take(T& out) {
        fifo_block* const b = consumer_block_;
        const std::uint64_t r = consumer_index_;
        T* const p = slot(b, r);
        out = std::move(*p);
        std::destroy_at(p);
        consumer_index_ = (r + 1) & b->index_mask;
        b->read_index.store(consumer_index_, std::memory_order_release);
    }

    // Consumer thread. Moves up to max (>= 1) elements of the consumer's block out, the block
    // holding at least one, and frees their slots for the producer with one store.
    std::uint64_t take_run(T* out, std::uint64_t max) noexcept {
        fifo_block* const b = consumer_block_;
        const std::uint64_t r = consumer_index_;
        std::uint64_t queued = (b->cached_write_index - r) & b->index_mask;
        if (queued < max) {
            b->cached_write_index = b->write_index.load(std::memory_order_acquire);
            queued = (b->cached_write_index - r) & b->index_mask;
        }
        const std::uint64_t count = queued < max ? queued : max;
        const std::uint64_t to_end = b->index_mask + 1 - r;
        const std::uint64_t head = count < to_end ? count : to_end;
        if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) {
            std::memcpy(out, slot_storage(b, r), head * sizeof(T));
            std::memcpy(out + head, slot_storage(b, 0), (count - head) * sizeof(T));
        } else {
            const auto move_out = [b, out](std::uint64_t from_slot, std::uint64_t to) {
                T* const p = slot(b, from_slot);
                out[to] = std::move(*p);
                std::destroy_at(p);
            };
            for (std::uint64_t i = 0; i < head; ++i) move_out(r + i, i);
            for (std::uint64_t i = head; i < count; ++i) move_out(i - head, i);
        }
        consumer_index_ = (r + count) & b->index_mask;
        b->read_index.store(consumer_index_, std::memory_order_release);
        return count;
    }

    // The object may sit at any 16-byte boundary, so each group below is kept a whole cache line
    // (64 bytes) away from the next by a filler: no two groups ever share a line.

    // Consumer's field, read by the producer only when it changes blocks.
    std::atomic<fifo_block*> read_block{nullptr}; // written by the consumer only
    char consumer_filler_[64]{};
    // Consumer-private copies of read_block and of its read_index, always equal to them, so that
    // the consumer never reloads its own published values (each reload would wait for the store
    // before it). The producer never reads them.
    fifo_block* consumer_block_ = nullptr;
    std::uint64_t consumer_index_ = 0;
    char filler_[64]{};
    // Producer's field, read by the consumer whenever it finds its block empty: apart from the
    // producer's private fields, or every such read would make the producer's next store wait
    // for the line.
    std::atomic<fifo_block*> write_block{nullptr}; // written by the producer only
    char producer_filler_[64]{};
    // Producer-private copies of write_block and of its write_index, always equal to them.
    fifo_block* producer_block_ = nullptr;
    std::uint64_t producer_index_ = 0;
    std::uint64_t last_block_slots = 0; // slot count of the newest block; producer-private
    // Blocks reserved at construction in one allocation (none for a one-block queue), made in
    // order as the ring grows into them. Set at construction; reserved_made_ then grows, written
    // by the producer only.
    void* reserve_ = nullptr;
    std::byte* reserved_first_ = nullptr;
    std::uint64_t reserved_count_ = 0;
    std::uint64_t reserved_made_ = 0;
};

} // namespace quaddle::mirt
