#pragma once
// The classic single-producer single-consumer ring, the baseline the FIFO is measured against:
// one slot per element in one power-of-two array, free-running indices, and each side keeping a
// private copy of the other side's index so that it reads the shared one only when its copy
// says full or empty. Producer and consumer fields sit on cache lines of their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T>
class classic_spsc_ring {
public:
    // Room for at least `capacity` elements.
    explicit classic_spsc_ring(std::uint64_t capacity) {
        std::uint64_t size = 1;
        while (size < capacity) size *= 2;
        mask_ = size - 1;
        slots_ = std::make_unique<T[]>(size);
    }

    // Producer thread. False when full.
    bool try_enqueue(const T& element) noexcept {
        const std::uint64_t w = write_;
        if (w - cached_read_ > mask_) {
            cached_read_ = read_index_.load(std::memory_order_acquire);
            if (w - cached_read_ > mask_) return false;
        }
        slots_[w & mask_] = element;
        write_ = w + 1;
        write_index_.store(w + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread. False when empty.
    bool try_dequeue(T& out) noexcept {
        const std::uint64_t r = read_;
        if (r == cached_write_) {
            cached_write_ = write_index_.load(std::memory_order_acquire);
            if (r == cached_write_) return false;
        }
        out = slots_[r & mask_];
        read_ = r + 1;
        read_index_.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    // Written by the consumer, read by the producer.
    alignas(64) std::atomic<std::uint64_t> read_index_{0};
    // Written by the producer, read by the consumer.
    alignas(64) std::atomic<std::uint64_t> write_index_{0};
    // Consumer-private: its own index and its copy of the producer's.
    alignas(64) std::uint64_t read_ = 0;
    std::uint64_t cached_write_ = 0;
    // Producer-private: its own index and its copy of the consumer's.
    alignas(64) std::uint64_t write_ = 0;
    std::uint64_t cached_read_ = 0;
    // Set at construction.
    alignas(64) std::uint64_t mask_ = 0;
    std::unique_ptr<T[]> slots_;
};
