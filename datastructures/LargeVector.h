#ifndef BNSL_DATASTRUCTURES_LARGEVECTOR_H
#define BNSL_DATASTRUCTURES_LARGEVECTOR_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "datastructures/Memory.h"

namespace datastructures {

// An allocator for std::vector: arrays from 256 KiB on in huge pages, smaller
// ones from the C library's heap. Items made without a value are
// default-initialised: plain items are left unset (see LargeVector).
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

// A std::vector for large arrays (LargeAllocator). Growing it by a size
// alone leaves the new items unset, for arrays whose every item is written
// before it is read: value-initialising them would be a pass over the whole
// array, and for a new array a page fault per page in the calling thread,
// ahead of the threads that write it. That growth is named, resizeUnset;
// there is no constructor from a size alone, which would do it silently
// (the items would then be zero in a large array, from fresh pages, and
// whatever the heap held in a small one), nor a resize by a size alone:
// shrinking is truncate.
template <class T> class LargeVector : public std::vector<T, LargeAllocator<T> > {
    using Items = std::vector<T, LargeAllocator<T> >;

public:
    LargeVector() = default;
    LargeVector(std::size_t size, const T &value) : Items(size, value) {}

    // Resizes to `size` items; new items are left unset.
    void resizeUnset(std::size_t size) { Items::resize(size); }
    // Keeps the first `size` items (all of them if there are no more).
    void truncate(std::size_t size) {
        if (size < this->size()) {
            Items::resize(size);
        }
    }
    // Resizes to `size` items; new items are copies of `value`.
    void resize(std::size_t size, const T &value) { Items::resize(size, value); }
    // Growth by a size alone would leave the new items unset silently.
    void resize(std::size_t size) = delete;
};

} // namespace datastructures

#endif
