// instance_block.h -- where the user object sits inside the block the host allocates for an
// instance.
//
// The block is the host's instance header followed by the user object, laid out exactly as the
// structure { host_instance_header header; T object; } would be: the object starts at the first
// offset after the header that suits its alignment. The offset is fixed when the class is
// compiled, so host routines that know T reach the object without any lookup.
#pragma once

#include "host/host.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace quaddle::mirt {

template <class T>
struct instance_block {
    // The host hands out blocks aligned for any fundamental type, and no more.
    static_assert(alignof(T) <= alignof(std::max_align_t),
                  "a user object cannot need more alignment than the host's blocks have");

    static constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

    // Bytes from the block's start to the user object.
    static constexpr std::size_t object_offset = round_up(sizeof(host_instance_header), alignof(T));
    // The instance size registered with the host class.
    static constexpr std::size_t size =
        round_up(object_offset + sizeof(T), std::max(alignof(host_instance_header), alignof(T)));

    // Storage for the user object in the block starting at `host_object` (constructed or not).
    // Any thread.
    static void* storage(void* host_object) { return static_cast<char*>(host_object) + object_offset; }

    // The user object of a constructed instance. Any thread.
    static T& object(void* host_object) { return *std::launder(static_cast<T*>(storage(host_object))); }
};

} // namespace quaddle::mirt
