#ifndef BNSL_DATASTRUCTURES_FLATMAP_H
#define BNSL_DATASTRUCTURES_FLATMAP_H

// An open-addressing hash map for the search engines' node tables: keys and
// values stored inline in one array (no allocation per entry), linear probing
// over a power-of-two table, one control byte per slot holding 7 bits of the
// hash so that most probes compare no key. Entries are never erased one by
// one (clear() empties the map). Iteration order is a function of the keys'
// hashes and the order of insertion only.
//
// Pointers to values stay valid until the next insertion that grows the table
// (or clear()).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace datastructures {

template <class Key, class Value, class Hash>
class FlatMap {
    static_assert(std::is_trivially_copyable<Key>::value, "keys are moved bytewise");
    static_assert(std::is_trivially_copyable<Value>::value, "values are moved bytewise");
    static_assert(std::is_trivially_destructible<Key>::value && std::is_trivially_destructible<Value>::value,
                  "entries are dropped without destruction");

public:
    struct Entry {
        Key key;
        Value value;
    };

    explicit FlatMap(const Hash &hash = Hash()) : hasher(hash) {}
    FlatMap(const FlatMap &) = delete;
    FlatMap &operator=(const FlatMap &) = delete;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Bytes held by the table.
    std::size_t memoryBytes() const { return capacity * (sizeof(Entry) + 1); }

    // The value of `key`, or null.
    Value *find(const Key &key) {
        if (capacity == 0) {
            return nullptr;
        }
        const std::size_t h = hasher(key);
        const std::uint8_t tag = tagOf(h);
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint8_t c = control[i];
            if (c == 0) {
                return nullptr;
            }
            if (c == tag && entries[i].key == key) {
                return &entries[i].value;
            }
        }
    }
    const Value *find(const Key &key) const { return const_cast<FlatMap *>(this)->find(key); }

    // The value of `key`, inserted as `value` when the key is new; the flag
    // says whether it was inserted.
    std::pair<Value *, bool> tryEmplace(const Key &key, const Value &value = Value()) {
        if ((count + 1) * 4 > capacity * 3) {
            grow();
        }
        const std::size_t h = hasher(key);
        const std::uint8_t tag = tagOf(h);
        std::size_t i = h & mask;
        for (;; i = (i + 1) & mask) {
            const std::uint8_t c = control[i];
            if (c == 0) {
                break;
            }
            if (c == tag && entries[i].key == key) {
                return std::make_pair(&entries[i].value, false);
            }
        }
        control[i] = tag;
        entries[i].key = key;
        entries[i].value = value;
        count++;
        return std::make_pair(&entries[i].value, true);
    }

    // Removes every entry; keeps the table's memory.
    void clear() {
        if (capacity != 0) {
            std::memset(control.get(), 0, capacity);
        }
        count = 0;
    }

    // Removes every entry and frees the table.
    void release() {
        control.reset();
        entries.reset();
        capacity = 0;
        mask = 0;
        count = 0;
    }

    // Calls f(key, value) for every entry, in table order.
    template <class F>
    void forEach(F f) {
        for (std::size_t i = 0; i < capacity; i++) {
            if (control[i] != 0) {
                f(entries[i].key, entries[i].value);
            }
        }
    }
    template <class F>
    void forEach(F f) const {
        for (std::size_t i = 0; i < capacity; i++) {
            if (control[i] != 0) {
                f(entries[i].key, static_cast<const Value &>(entries[i].value));
            }
        }
    }

private:
    Hash hasher;
    std::unique_ptr<std::uint8_t[]> control;
    std::unique_ptr<Entry[]> entries;
    std::size_t capacity = 0;
    std::size_t mask = 0;
    std::size_t count = 0;

    // 1 .. 128: never 0, which marks an empty slot. Taken from the hash's top
    // bits, which the slot index does not use.
    static std::uint8_t tagOf(std::size_t h) {
        return static_cast<std::uint8_t>((h >> (8 * sizeof(std::size_t) - 7)) + 1);
    }

    void grow() {
        const std::size_t newCapacity = capacity == 0 ? 16 : capacity * 2;
        if (newCapacity > (static_cast<std::size_t>(-1) / sizeof(Entry)) / 2) {
            throw std::length_error("FlatMap: too many entries");
        }
        std::unique_ptr<std::uint8_t[]> newControl(new std::uint8_t[newCapacity]());
        std::unique_ptr<Entry[]> newEntries(new Entry[newCapacity]);
        const std::size_t newMask = newCapacity - 1;
        for (std::size_t i = 0; i < capacity; i++) {
            if (control[i] == 0) {
                continue;
            }
            const std::size_t h = hasher(entries[i].key);
            std::size_t j = h & newMask;
            while (newControl[j] != 0) {
                j = (j + 1) & newMask;
            }
            newControl[j] = control[i];
            newEntries[j] = entries[i];
        }
        control.swap(newControl);
        entries.swap(newEntries);
        capacity = newCapacity;
        mask = newMask;
    }
};

} // namespace datastructures

#endif
