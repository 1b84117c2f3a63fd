// replaced_operator_new.cpp -- see replaced_operator_new.h. Every form is replaced, the array
// and nothrow ones included, so that no other definition (a sanitizer's) is linked beside these
// and no allocation escapes the hooks.
#include "tests/support/replaced_operator_new.h"

#include <cstdlib>
#include <new>

namespace replaced_operator_new {

// An alignment of 0, which the plain forms pass, takes the malloc branch as well.
void* system_allocate(std::size_t bytes, std::size_t alignment) noexcept {
    if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at 64 gives (100 + 63) / 64 = 1 + 1 whole units, hence 128.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

} // namespace replaced_operator_new

namespace {

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would read as a
// failure.
void* allocate_or_null(std::size_t bytes, std::size_t alignment = 0) noexcept {
    return replaced_operator_new::allocate(bytes == 0 ? 1 : bytes, alignment);
}

// Turns the hook's null into an exception, so one failing hook serves both kinds of form: these
// throw, the nothrow ones return null.
void* allocate_or_throw(std::size_t bytes, std::size_t alignment = 0) {
    if (void* block = allocate_or_null(bytes, alignment)) return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_or_null(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate_or_null(bytes); }
// The aligned forms pass on the requested alignment, where the plain ones leave it at 0.
void* operator new(std::size_t bytes, std::align_val_t a) {
    return allocate_or_throw(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
    return allocate_or_throw(bytes, static_cast<std::size_t>(a));
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_or_null(bytes, static_cast<std::size_t>(a));
}

// Each form of delete drops the size and alignment it is given, so release() sees the pointer
// alone. That suffices for blocks from system_allocate(), which std::free takes back either way; a
// hook that counts bytes must remember sizes itself.
void operator delete(void* p) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p) noexcept { replaced_operator_new::release(p); }
void operator delete(void* p, std::size_t) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p, std::size_t) noexcept { replaced_operator_new::release(p); }
// The language calls the nothrow forms when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { replaced_operator_new::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { replaced_operator_new::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { replaced_operator_new::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_operator_new::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_operator_new::release(p); }
