#ifndef BNSL_SCORING_FLATARRAY_H
#define BNSL_SCORING_FLATARRAY_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#include "datastructures/HugePages.h"

namespace scoring {

// Grows a block of `size` bytes from mapHugePages to `grown` bytes (both
// multiples of hugePage), its contents kept: the system moves its pages
// (in place when the addresses after it are free, else to a new block
// starting at a multiple of hugePage) instead of a copy being written into
// new ones. Returns the block; on failure the old block is left as it was.
inline void *growHugePages(void *block, std::size_t size, std::size_t grown) {
    void *same = mremap(block, size, grown, 0);
    if (same != MAP_FAILED) {
        return same;
    }
    // Addresses for the larger block, aligned, and the pages moved there.
    const std::size_t hugePage = datastructures::hugePage;
    void *raw = mmap(nullptr, grown + hugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
    void *moved = mremap(block, size, grown, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void *>(aligned));
    if (moved == MAP_FAILED) {
        munmap(raw, grown + hugePage);
        throw std::bad_alloc();
    }
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    const std::uintptr_t end = start + grown + hugePage;
    if (end > aligned + grown) {
        munmap(reinterpret_cast<void *>(aligned + grown), end - (aligned + grown));
    }
    return moved;
}

// A growable array of plain numbers, for the large arrays of the AD-tree.
//
// A small array lives in the C library's heap. A large one (from 4 MiB) lives
// in memory of its own, in whole 2 MiB pages where the system offers them
// (transparent huge pages): an array of hundreds of megabytes is then taken
// from the system in a few hundred steps instead of in one step per 4 KiB,
// which is most of the cost of filling it. The array doubles as it grows; a
// large one by moving its pages (growHugePages), without a copy.
template <class T> class FlatArray {
    static_assert(std::is_trivially_copyable<T>::value, "FlatArray holds plain numbers");

public:
    FlatArray() : items(nullptr), length(0), capacity(0), mapped(0) {}
    ~FlatArray() { release(); }
    FlatArray(const FlatArray &) = delete;
    FlatArray &operator=(const FlatArray &) = delete;
    FlatArray(FlatArray &&other) noexcept
        : items(other.items), length(other.length), capacity(other.capacity), mapped(other.mapped) {
        other.forget();
    }
    FlatArray &operator=(FlatArray &&other) noexcept {
        if (this != &other) {
            release();
            items = other.items;
            length = other.length;
            capacity = other.capacity;
            mapped = other.mapped;
            other.forget();
        }
        return *this;
    }

    std::size_t size() const { return length; }
    bool empty() const { return length == 0; }
    T *data() { return items; }
    const T *data() const { return items; }
    T &operator[](std::size_t i) { return items[i]; }
    const T &operator[](std::size_t i) const { return items[i]; }
    const T *begin() const { return items; }
    const T *end() const { return items + length; }

    // Room for at least `count` items.
    void reserve(std::size_t count) {
        if (count <= capacity) {
            return;
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < largeBytes) {
            // Still small: so was the array before.
            T *grown = static_cast<T *>(std::realloc(items, bytes));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            items = grown;
            capacity = count;
            return;
        }
        const std::size_t size = datastructures::hugePageBytes(bytes);
        if (mapped != 0) {
            // The pages written so far move to the larger block instead of
            // being copied into fresh ones.
            items = static_cast<T *>(growHugePages(static_cast<void *>(items), mapped, size));
            capacity = size / sizeof(T);
            mapped = size;
            return;
        }
        T *grown = static_cast<T *>(datastructures::mapHugePages(size));
        if (length > 0) {
            std::memcpy(static_cast<void *>(grown), static_cast<const void *>(items), length * sizeof(T));
        }
        const std::size_t keep = length;
        release();
        items = grown;
        length = keep;
        capacity = size / sizeof(T);
        mapped = size;
    }

    // Appends `count` items of value `value`; returns where they start.
    std::size_t grow(std::size_t count, T value) {
        const std::size_t start = length;
        makeRoom(count);
        for (std::size_t i = 0; i < count; i++) {
            items[start + i] = value;
        }
        length += count;
        return start;
    }

    // Appends `count` items left unset, to be written before they are read;
    // returns where they start.
    std::size_t extend(std::size_t count) {
        const std::size_t start = length;
        if (length + count > capacity) {
            reserve(length + count);
        }
        length += count;
        return start;
    }

    void push_back(T value) {
        makeRoom(1);
        items[length++] = value;
    }

    template <class Source> void append(const Source *first, const Source *last) {
        const std::size_t count = static_cast<std::size_t>(last - first);
        makeRoom(count);
        for (std::size_t i = 0; i < count; i++) {
            items[length + i] = static_cast<T>(first[i]);
        }
        length += count;
    }

    // Frees the storage.
    void clear() { release(); }

private:
    static constexpr std::size_t largeBytes = std::size_t(4) << 20;

    void makeRoom(std::size_t count) {
        if (length + count > capacity) {
            std::size_t next = capacity < 16 ? 16 : capacity * 2;
            while (next < length + count) {
                next *= 2;
            }
            reserve(next);
        }
    }

    void release() {
        if (mapped != 0) {
            datastructures::unmapHugePages(static_cast<void *>(items), mapped);
        } else {
            std::free(items);
        }
        forget();
    }

    void forget() {
        items = nullptr;
        length = 0;
        capacity = 0;
        mapped = 0;
    }

    T *items;
    std::size_t length;
    std::size_t capacity;
    // Bytes of the array's own memory, or 0 while it lives in the heap.
    std::size_t mapped;
};

// An array that several threads fill at once, each in blocks of items it
// claims for itself. Its addresses are set aside when it is made, for at
// most `limit` items: items never move while other threads claim more. The
// memory behind them is made usable in steps as claims reach it (the system
// counts only that part against its limits) and is taken from the system
// only when first written, so that every item is written into its final
// place once, without a copy. From 4 MiB on the array lies in whole 2 MiB
// pages where the system offers them, as a large FlatArray does.
template <class T> class ClaimedArray {
    static_assert(std::is_trivially_copyable<T>::value, "ClaimedArray holds plain numbers");

public:
    // What claim returns when the array has no room for the items.
    static constexpr std::size_t full = ~std::size_t(0);

    ClaimedArray() : items(nullptr), limit(0), bytes(0), claimed(0), usable(0) {}
    // Sets aside addresses for `limit` items; throws std::bad_alloc when the
    // system refuses them.
    explicit ClaimedArray(std::size_t limit) : ClaimedArray() {
        if (limit == 0) {
            return;
        }
        const std::size_t hugePage = datastructures::hugePage;
        const std::size_t size = datastructures::hugePageBytes(limit * sizeof(T));
        void *raw = mmap(nullptr, size + hugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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
        items = reinterpret_cast<T *>(aligned);
        this->limit = limit;
        bytes = size;
    }
    ~ClaimedArray() { release(); }
    ClaimedArray(const ClaimedArray &) = delete;
    ClaimedArray &operator=(const ClaimedArray &) = delete;
    ClaimedArray(ClaimedArray &&other) noexcept : ClaimedArray() { take(other); }
    ClaimedArray &operator=(ClaimedArray &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // Claims `count` items (by any thread, at any time); returns the index
    // of the first, or `full`. Items claimed are zero until written; no
    // other claim returns them. Throws std::bad_alloc when the system
    // refuses the memory.
    std::size_t claim(std::size_t count) {
        const std::size_t at = claimed.fetch_add(count, std::memory_order_relaxed);
        if (count > limit || at > limit - count) {
            return full;
        }
        const std::size_t end = (at + count) * sizeof(T);
        if (end > usable.load(std::memory_order_acquire)) {
            makeUsable(end);
        }
        return at;
    }

    // The items claimed so far (some of them possibly never written), or
    // the limit when a claim found no room.
    std::size_t size() const { return std::min(claimed.load(std::memory_order_relaxed), limit); }
    std::size_t capacity() const { return limit; }
    // Whether a claim found no room.
    bool overrun() const { return claimed.load(std::memory_order_relaxed) > limit; }
    T *data() { return items; }
    const T *data() const { return items; }
    T &operator[](std::size_t i) { return items[i]; }
    const T &operator[](std::size_t i) const { return items[i]; }

private:
    // Makes the first `end` bytes (at least) usable: twice as many as were,
    // in whole huge pages, so that the steps are few.
    void makeUsable(std::size_t end) {
        std::lock_guard<std::mutex> lock(growing);
        const std::size_t from = usable.load(std::memory_order_relaxed);
        if (end <= from) {
            return;
        }
        const std::size_t to = std::min(bytes, datastructures::hugePageBytes(std::max(end, 2 * from)));
        char *at = reinterpret_cast<char *>(items) + from;
        if (mprotect(at, to - from, PROT_READ | PROT_WRITE) != 0) {
            throw std::bad_alloc();
        }
        const std::size_t small = std::size_t(4) << 20;
        if (to > small) {
            // Only advice: without huge pages the memory works the same.
            const std::size_t advised = std::max(from, small);
            madvise(reinterpret_cast<char *>(items) + advised, to - advised, MADV_HUGEPAGE);
        }
        usable.store(to, std::memory_order_release);
    }

    void take(ClaimedArray &other) {
        items = other.items;
        limit = other.limit;
        bytes = other.bytes;
        claimed.store(other.claimed.load(std::memory_order_relaxed), std::memory_order_relaxed);
        usable.store(other.usable.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.items = nullptr;
        other.limit = 0;
        other.bytes = 0;
        other.claimed.store(0, std::memory_order_relaxed);
        other.usable.store(0, std::memory_order_relaxed);
    }

    void release() {
        if (items != nullptr) {
            munmap(static_cast<void *>(items), bytes);
        }
        items = nullptr;
        limit = 0;
        bytes = 0;
        claimed.store(0, std::memory_order_relaxed);
        usable.store(0, std::memory_order_relaxed);
    }

    T *items;
    std::size_t limit;
    std::size_t bytes;
    std::atomic<std::size_t> claimed;
    // The bytes from the start that may be written.
    std::atomic<std::size_t> usable;
    std::mutex growing;
};

} // namespace scoring

#endif
