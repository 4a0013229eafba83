#ifndef BNSL_SCORING_FLATARRAY_H
#define BNSL_SCORING_FLATARRAY_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace scoring {

// A growable array of plain numbers that grows with realloc. A large block
// then grows where it lies (the C library moves its pages instead of copying
// them), so an array of hundreds of megabytes built by appending is written
// once, not copied at every doubling.
template <class T> class FlatArray {
    static_assert(std::is_trivially_copyable<T>::value, "FlatArray holds plain numbers");

public:
    FlatArray() : items(nullptr), length(0), capacity(0) {}
    ~FlatArray() { std::free(items); }
    FlatArray(const FlatArray &) = delete;
    FlatArray &operator=(const FlatArray &) = delete;
    FlatArray(FlatArray &&other) noexcept : items(other.items), length(other.length), capacity(other.capacity) {
        other.items = nullptr;
        other.length = 0;
        other.capacity = 0;
    }
    FlatArray &operator=(FlatArray &&other) noexcept {
        if (this != &other) {
            std::free(items);
            items = other.items;
            length = other.length;
            capacity = other.capacity;
            other.items = nullptr;
            other.length = 0;
            other.capacity = 0;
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
        if (count > capacity) {
            T *grown = static_cast<T *>(std::realloc(items, count * sizeof(T)));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            items = grown;
            capacity = count;
        }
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
    void clear() {
        std::free(items);
        items = nullptr;
        length = 0;
        capacity = 0;
    }

private:
    void makeRoom(std::size_t count) {
        if (length + count > capacity) {
            std::size_t next = capacity < 16 ? 16 : capacity * 2;
            while (next < length + count) {
                next *= 2;
            }
            reserve(next);
        }
    }

    T *items;
    std::size_t length;
    std::size_t capacity;
};

} // namespace scoring

#endif
