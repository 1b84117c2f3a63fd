// prototype.h -- builds a class prototype the way class registration does: in zero-filled
// memory, so that its validity mark never holds and it has no host object.
#ifndef TESTS_FRAMEWORK_FILES_PROTOTYPE_H
#define TESTS_FRAMEWORK_FILES_PROTOTYPE_H

#include <cstring>
#include <new>

template <class T>
class zeroed_prototype {
public:
    zeroed_prototype() : m_memory{::operator new(sizeof(T), std::align_val_t{alignof(T)})} {
        std::memset(m_memory, 0, sizeof(T));
        m_object = new (m_memory) T{};
    }
    zeroed_prototype(const zeroed_prototype&) = delete;
    zeroed_prototype& operator=(const zeroed_prototype&) = delete;
    ~zeroed_prototype() {
        m_object->~T();
        ::operator delete(m_memory, std::align_val_t{alignof(T)});
    }

    T& operator*() { return *m_object; }
    T* operator->() { return m_object; }

private:
    void* m_memory;
    T* m_object;
};

#endif // TESTS_FRAMEWORK_FILES_PROTOTYPE_H
