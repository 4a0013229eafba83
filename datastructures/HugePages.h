#ifndef BNSL_DATASTRUCTURES_HUGEPAGES_H
#define BNSL_DATASTRUCTURES_HUGEPAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace datastructures {

// Memory for large arrays in whole 2 MiB pages, where the system offers them
// (transparent huge pages): the system then hands an array over in a few
// steps instead of in one step per 4 KiB it is first written in, which costs
// more than filling it.
constexpr std::size_t hugePage = std::size_t(2) << 20;

// `bytes` rounded up to whole huge pages.
constexpr std::size_t hugePageBytes(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }

// Addresses for `size` bytes (a multiple of hugePage) starting at a multiple
// of hugePage, mapped with `protection` and `flags` (besides MAP_PRIVATE and
// MAP_ANONYMOUS); freed by unmapHugePages(block, size).
inline void *mapAligned(std::size_t size, int protection, int flags) {
    void *raw = mmap(nullptr, size + hugePage, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t end = start + size + hugePage;
    if (end > aligned + size) {
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    }
    return reinterpret_cast<void *>(aligned);
}

// `size` bytes (a multiple of hugePage) starting at a multiple of hugePage,
// marked for huge pages; freed by unmapHugePages(block, size).
inline void *mapHugePages(std::size_t size) {
    void *block = mapAligned(size, PROT_READ | PROT_WRITE, 0);
    // Only advice: without huge pages the memory works the same.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

inline void unmapHugePages(void *block, std::size_t size) { munmap(block, size); }

// Hands over in one call the whole pages inside [begin, begin + bytes),
// memory about to be written, instead of one fault per page at its first
// write, which costs far more. Only a hint: a system without it leaves them
// to be handed over as they are written.
inline void populatePages(void *begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = 4096;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t from = (at + page - 1) / page * page;
    const std::uintptr_t to = (at + bytes) / page * page;
    if (to > from) {
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

// A vector of `size` copies of `value`, its pages handed over in one call
// before they are filled.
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
            return static_cast<T *>(mapHugePages(hugePageBytes(bytes)));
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
            unmapHugePages(items, hugePageBytes(bytes));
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
