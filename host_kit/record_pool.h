// record_pool.h -- host records in one reserved stretch of address space, so that a handle a
// plug-in passes back is recognised by arithmetic alone.
//
// A clock or queue element is used a thousand times a second; finding it in the host's table of
// live objects would cost a hash look-up every time. Here a pointer is one of ours when it lies
// inside the stretch on a slot boundary and that slot is in use: nothing outside the stretch is
// ever read, and the stretch stays mapped for the life of the process, so a freed or foreign
// handle is refused without being dereferenced. A freed slot waits behind `quarantine` others
// before it is handed out again, so that a stale handle meets a refusal rather than a stranger.
// Not thread-safe: the caller holds one lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace host_kit {

template <class Record>
class record_pool {
public:
    record_pool(std::size_t capacity, std::size_t quarantine) : capacity_(capacity), quarantine_(quarantine) {}
    record_pool(const record_pool&) = delete;
    record_pool& operator=(const record_pool&) = delete;

    // A new record, value-initialised; null when the pool is full or the space cannot be had.
    Record* acquire() {
        if (!reserve()) return nullptr;
        std::size_t index;
        if (free_count_ > quarantine_) {
            index = free_head_;
            free_head_ = slots_[index].next_free;
            --free_count_;
        } else if (used_ < capacity_) {
            index = used_++;
        } else if (free_count_ > 0) { // full: the quarantine gives way before a refusal
            index = free_head_;
            free_head_ = slots_[index].next_free;
            --free_count_;
        } else {
            return nullptr;
        }
        slot& s = slots_[index];
        s.live = true;
        return ::new (static_cast<void*>(&s.record)) Record();
    }

    // Returns a record from acquire() to the pool; its handle is refused from here on.
    void release(Record* r) {
        const std::size_t index = index_of(r);
        slot& s = slots_[index];
        s.record.~Record();
        s.live = false;
        s.next_free = no_slot;
        if (free_count_ == 0)
            free_head_ = index;
        else
            slots_[free_tail_].next_free = index;
        free_tail_ = index;
        ++free_count_;
    }

    // `p` as a live record of this pool, or null. Reads nothing that is not the pool's.
    Record* find(const void* p) const {
        if (slots_ == nullptr) return nullptr;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto first = reinterpret_cast<std::uintptr_t>(slots_);
        if (at < first || at >= first + used_ * sizeof(slot)) return nullptr;
        if ((at - first) % sizeof(slot) != 0) return nullptr;
        slot& s = slots_[(at - first) / sizeof(slot)];
        return s.live ? &s.record : nullptr;
    }

private:
    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);

    struct slot {
        Record record; // first: a record's address is its slot's
        bool live = false;
        std::size_t next_free = no_slot;
    };

    // Address space only: pages are taken as slots are first used.
    bool reserve() {
        if (slots_ != nullptr) return true;
        void* space = mmap(nullptr, capacity_ * sizeof(slot), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (space == MAP_FAILED) return false;
        slots_ = static_cast<slot*>(space);
        return true;
    }

    std::size_t index_of(const Record* r) const {
        return (reinterpret_cast<std::uintptr_t>(r) - reinterpret_cast<std::uintptr_t>(slots_)) / sizeof(slot);
    }

    slot* slots_ = nullptr; // mapped zero-filled; a slot is constructed when first handed out
    std::size_t capacity_;
    std::size_t quarantine_;
    std::size_t used_ = 0; // slots ever handed out: [0, used_) are live or free
    std::size_t free_head_ = no_slot, free_tail_ = no_slot, free_count_ = 0;
};

} // namespace host_kit
