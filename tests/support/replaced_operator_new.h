// replaced_operator_new.h -- every form of the global operator new and delete, replaced by
// replaced_operator_new.cpp for a program that counts its allocations or makes one fail. A
// program links that file once and defines the two hooks below; everything the program and the
// libraries it loads allocate through operator new then goes through them.
#pragma once

#include <cstddef>

namespace replaced_operator_new {

// Defined by the program. Every allocation of any form: `bytes` is at least 1, `alignment` 0
// for operator new's own. Null fails it (the throwing forms then throw std::bad_alloc). Any
// thread.
void* allocate(std::size_t bytes, std::size_t alignment) noexcept;
// Defined by the program. Every block given back through any form of operator delete (null
// included), which allocate() returned. Any thread.
void release(void* block) noexcept;

// What the hooks usually end in: malloc, or aligned_alloc for an alignment beyond malloc's, so
// that std::free gives either back.
void* system_allocate(std::size_t bytes, std::size_t alignment) noexcept;

} // namespace replaced_operator_new
