// prototype.h -- builds a class prototype the way class registration does: in zero-filled
// memory, so that its validity mark never holds and it has no host object.
#pragma once

#include <cstring>
#include <new>

template <class T>
class zeroed_prototype {
public:
    zeroed_prototype() : memory_{::operator new (sizeof(T), std::align_val_t{alignof(T)})} {
        std::memset(memory_, 0, sizeof(T));
        object_ = new (memory_) T{};
    }
    zeroed_prototype(const zeroed_prototype&) = delete;
    zeroed_prototype& operator=(const zeroed_prototype&) = delete;
    ~zeroed_prototype() {
        object_->~T();
        ::operator delete (memory_, std::align_val_t{alignof(T)});
    }

    T& operator*() { return *object_; }
    T* operator->() { return object_; }

private:
    void* memory_;
    T* object_;
};
