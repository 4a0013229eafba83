#ifndef BNSL_DATASTRUCTURES_LARGEVECTOR_H
#define BNSL_DATASTRUCTURES_LARGEVECTOR_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "datastructures/Memory.h"

namespace datastructures {

// A vector of `size` copies of `value`, its pages prefaulted before they
// are filled.
template <class T> std::vector<T> populatedVector(std::size_t size, const T &value) {
    std::vector<T> items;
    items.reserve(size);
    populatePages(items.data(), size * sizeof(T));
    items.assign(size, value);
    return items;
}

// An allocator for std::vector: arrays from 256 KiB on in huge pages, smaller
// ones from the C library's heap. resize() without a value leaves new plain
// items unset (default-initialised), for arrays whose every item is written
// before it is read.
template <class T> class LargeAllocator {
public:
    typedef T value_type;

    LargeAllocator() noexcept {}
    template <class U> LargeAllocator(const LargeAllocator<U> &) noexcept {}

    T *allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= largeBytes) {
            return static_cast<T *>(mapHugePages(bytes));
        }
        void *block = std::malloc(bytes > 0 ? bytes : 1);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(block);
    }

    void deallocate(T *items, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= largeBytes) {
            unmapHugePages(items, bytes);
        } else {
            std::free(items);
        }
    }

    template <class U> void construct(U *at) { ::new (static_cast<void *>(at)) U; }
    template <class U, class... Args> void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const LargeAllocator<U> &) const noexcept { return true; }
    template <class U> bool operator!=(const LargeAllocator<U> &) const noexcept { return false; }

private:
    static constexpr std::size_t largeBytes = std::size_t(256) << 10;
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T> >;

} // namespace datastructures

#endif
