#ifndef BNSL_SCORING_CLAIMEDARRAY_H
#define BNSL_SCORING_CLAIMEDARRAY_H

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

#include "datastructures/Memory.h"

namespace scoring {

// An array that several threads fill at once, each in blocks of items it
// claims for itself. Its addresses are reserved when it is made, for at most
// `limit` items: items never move while other threads claim more. The
// reserved pages are committed in steps as claims reach them (the system
// counts only those against its memory limits), and every item is written
// into its final place once, without a copy. From 4 MiB on the array is advised
// for huge pages (datastructures/Memory.h).
template <class T> class ClaimedArray {
    static_assert(std::is_trivially_copyable<T>::value, "ClaimedArray holds plain numbers");

public:
    // What claim returns when the array has no room for the items.
    static constexpr std::size_t full = ~std::size_t(0);

    ClaimedArray() : items(nullptr), limit(0), bytes(0), claimed(0), usable(0) {}
    // Reserves addresses for `limit` items; throws std::bad_alloc when the
    // system refuses them.
    explicit ClaimedArray(std::size_t limit) : ClaimedArray() {
        if (limit == 0) {
            return;
        }
        items = static_cast<T *>(datastructures::reserveHugePages(limit * sizeof(T)));
        this->limit = limit;
        bytes = datastructures::hugePageBytes(limit * sizeof(T));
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
    // Commits the first `end` bytes (at least): twice as many as were, in
    // whole huge pages, so that the steps are few.
    void makeUsable(std::size_t end) {
        std::lock_guard<std::mutex> lock(growing);
        const std::size_t from = usable.load(std::memory_order_relaxed);
        if (end <= from) {
            return;
        }
        const std::size_t to = std::min(bytes, datastructures::hugePageBytes(std::max(end, 2 * from)));
        datastructures::commitPages(reinterpret_cast<char *>(items) + from, to - from);
        const std::size_t small = std::size_t(4) << 20;
        if (to > small) {
            const std::size_t advised = std::max(from, small);
            datastructures::adviseHugePages(reinterpret_cast<char *>(items) + advised, to - advised);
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
            datastructures::unmapHugePages(items, bytes);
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
    // The bytes from the start that are committed.
    std::atomic<std::size_t> usable;
    std::mutex growing;
};

} // namespace scoring

#endif
