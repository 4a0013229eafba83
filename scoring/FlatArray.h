#ifndef BNSL_SCORING_FLATARRAY_H
#define BNSL_SCORING_FLATARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "datastructures/HugePages.h"

namespace scoring {

// A growable array of plain numbers, for the large arrays of the AD-tree.
//
// A small array lives in the C library's heap. A large one (from 4 MiB) lives
// in memory of its own, in whole 2 MiB pages where the system offers them
// (transparent huge pages): an array of hundreds of megabytes is then taken
// from the system in a few hundred steps instead of in one step per 4 KiB,
// which is most of the cost of filling it. The array doubles as it grows.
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

} // namespace scoring

#endif
