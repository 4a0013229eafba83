#ifndef BNSL_DATASTRUCTURES_FLATMAP_H
#define BNSL_DATASTRUCTURES_FLATMAP_H

// An open-addressing hash map for the search engines' node tables: keys and
// values stored inline in one array (no allocation per entry), linear probing
// over a power-of-two table, one control byte per slot holding 7 bits of the
// hash so that most probes compare no key. Entries are never erased one by
// one (clear() empties the map). Iteration order is a function of the keys'
// hashes and the order of insertion only.
//
// The table's memory is taken without being written (the control bytes come
// zeroed from the allocator), so a table reserved larger than it is filled
// costs little more than the part in use. A caller that knows the keys it is
// about to look up may compute their hashes once (hashOf), prefetch their
// slots and pass the hashes to find and tryEmplace.
//
// Pointers to values stay valid until the next insertion that grows the table
// (or clear()).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "datastructures/Memory.h"
#include "datastructures/Prefetch.h"

namespace datastructures {

// Zero-filled memory for a large table, which the system fills in only where
// it is touched. Blocks of a huge page or more are mapped directly, aligned to and
// advised for transparent huge pages: random probes into a large table then
// miss the address-translation caches far less often.
class TableBlock {
public:
    TableBlock() = default;
    explicit TableBlock(std::size_t bytes) {
        if (bytes == 0) {
            return;
        }
        if (bytes < hugePageSize()) {
            data = std::calloc(bytes, 1);
            if (data == nullptr) {
                throw std::bad_alloc();
            }
            return;
        }
        mapped = bytes;
        data = mapHugePages(mapped);
    }
    ~TableBlock() { release(); }
    TableBlock(const TableBlock &) = delete;
    TableBlock &operator=(const TableBlock &) = delete;
    TableBlock(TableBlock &&other) noexcept { swap(other); }
    TableBlock &operator=(TableBlock &&other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }

    void *get() const { return data; }
    void swap(TableBlock &other) noexcept {
        std::swap(data, other.data);
        std::swap(mapped, other.mapped);
    }
    void release() {
        if (data != nullptr) {
            if (mapped != 0) {
                unmapHugePages(data, mapped);
            } else {
                std::free(data);
            }
        }
        data = nullptr;
        mapped = 0;
    }

private:
    void *data = nullptr;
    // The length asked for when mapped; 0 for a block from calloc.
    std::size_t mapped = 0;
};

// A growable array of trivially copyable values in table memory (see
// TableBlock): a large array gets huge pages and is filled in only where it is
// written. Values past size() are zero bytes.
template <class T>
class BlockArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "values are moved bytewise and dropped without destruction");

public:
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T *data() { return values; }
    const T *data() const { return values; }
    T *begin() { return values; }
    T *end() { return values + count; }
    const T *begin() const { return values; }
    const T *end() const { return values + count; }
    T &operator[](std::size_t k) { return values[k]; }
    const T &operator[](std::size_t k) const { return values[k]; }

    // How many values fit without moving them.
    std::size_t capacity() const { return room; }

    // Room for `total` values without moving them.
    void reserve(std::size_t total) {
        if (total <= room) {
            return;
        }
        if (total > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::length_error("BlockArray: too many values");
        }
        TableBlock bigger(total * sizeof(T));
        T *moved = static_cast<T *>(bigger.get());
        for (std::size_t k = 0; k < count; k++) {
            new (&moved[k]) T(values[k]);
        }
        block.swap(bigger);
        values = moved;
        room = total;
    }

    void push_back(const T &value) {
        if (count == room) {
            reserve(room < 8 ? 8 : 2 * room);
        }
        new (&values[count]) T(value);
        count++;
    }

private:
    TableBlock block;
    T *values = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

// TagInValue: the map keeps each slot's control byte in the value's member
// `std::uint8_t tag` (which it owns) instead of in an array of its own, so
// that a probe reads one cache line instead of two: for values that have a
// spare byte.
template <class Key, class Value, class Hash, bool TagInValue = false>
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
    std::size_t memoryBytes() const { return capacity * (sizeof(Entry) + (TagInValue ? 0 : 1)); }

    std::size_t hashOf(const Key &key) const { return hasher(key); }

    // Starts loading the home slot of a key of this hash.
    void prefetch(std::size_t hash) const {
        if (capacity != 0) {
            if (!TagInValue) {
                prefetchLine(control + (hash & mask));
            }
            prefetchLine(entries + (hash & mask));
        }
    }

    // The value of `key`, or null.
    Value *find(const Key &key) { return find(key, hasher(key)); }
    const Value *find(const Key &key) const { return const_cast<FlatMap *>(this)->find(key); }
    // The same, for a key whose hash is `h`.
    Value *find(const Key &key, std::size_t h) {
        if (capacity == 0) {
            return nullptr;
        }
        const std::uint8_t tag = tagOf(h);
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint8_t c = tagAt(i);
            if (c == 0) {
                return nullptr;
            }
            if (c == tag && entries[i].key == key) {
                return &entries[i].value;
            }
        }
    }

    // The value of `key`, inserted as `value` when the key is new; the flag
    // says whether it was inserted.
    std::pair<Value *, bool> tryEmplace(const Key &key, const Value &value = Value()) {
        return tryEmplace(key, value, hasher(key));
    }
    // The same, for a key whose hash is `h`.
    std::pair<Value *, bool> tryEmplace(const Key &key, const Value &value, std::size_t h) {
        if ((count + 1) * 4 > capacity * 3) {
            grow(capacity == 0 ? 16 : capacity * 2);
        }
        const std::uint8_t tag = tagOf(h);
        std::size_t i = h & mask;
        for (;; i = (i + 1) & mask) {
            const std::uint8_t c = tagAt(i);
            if (c == 0) {
                break;
            }
            if (c == tag && entries[i].key == key) {
                return std::make_pair(&entries[i].value, false);
            }
        }
        new (&entries[i]) Entry{key, value};
        tagAt(i) = tag;
        count++;
        return std::make_pair(&entries[i].value, true);
    }

    // Makes room for `total` entries without growing on the way.
    void reserve(std::size_t total) {
        std::size_t wanted = capacity == 0 ? 16 : capacity;
        while (total * 4 > wanted * 3) {
            if (wanted > (static_cast<std::size_t>(-1) / sizeof(Entry)) / 4) {
                throw std::length_error("FlatMap: too many entries");
            }
            wanted *= 2;
        }
        if (wanted != capacity) {
            grow(wanted);
        }
    }

    // Removes every entry; keeps the table's memory.
    void clear() {
        if (capacity != 0) {
            if (TagInValue) {
                for (std::size_t i = 0; i < capacity; i++) {
                    tagAt(i) = 0;
                }
            } else {
                std::memset(control, 0, capacity);
            }
        }
        count = 0;
    }

    // Empties the map and hands over its entries: they are moved to the front
    // of the table, in table order, and stay there until the next insertion.
    // Returns the first entry and their number. For writing a map out once
    // without copying it.
    std::pair<Entry *, std::size_t> takeEntries() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < capacity; i++) {
            if (tagAt(i) != 0) {
                tagAt(i) = 0;
                if (kept != i) {
                    new (&entries[kept]) Entry(entries[i]);
                }
                kept++;
            }
        }
        count = 0;
        return std::make_pair(entries, kept);
    }

    // Removes every entry and frees the table.
    void release() {
        controlBlock.release();
        entryBlock.release();
        control = nullptr;
        entries = nullptr;
        capacity = 0;
        mask = 0;
        count = 0;
    }

    // Calls f(key, value) for every entry, in table order.
    template <class F>
    void forEach(F f) {
        for (std::size_t i = 0; i < capacity; i++) {
            if (tagAt(i) != 0) {
                f(entries[i].key, entries[i].value);
            }
        }
    }
    template <class F>
    void forEach(F f) const {
        for (std::size_t i = 0; i < capacity; i++) {
            if (tagAt(i) != 0) {
                f(entries[i].key, static_cast<const Value &>(entries[i].value));
            }
        }
    }

private:
    Hash hasher;
    TableBlock controlBlock;
    TableBlock entryBlock;
    // One byte per slot (unless the values hold them); 0: empty.
    std::uint8_t *control = nullptr;
    // Only the slots whose control byte is not 0 hold entries.
    Entry *entries = nullptr;
    std::size_t capacity = 0;
    std::size_t mask = 0;
    std::size_t count = 0;

    std::uint8_t &tagAt(std::size_t i) { return tagIn(control, entries, i); }
    std::uint8_t tagAt(std::size_t i) const { return tagIn(control, entries, i); }

    // The control byte of slot i of a table.
    static std::uint8_t &tagIn(std::uint8_t *controlBytes, Entry *table, std::size_t i) {
        return tagOfEntry(controlBytes, table, i, std::integral_constant<bool, TagInValue>());
    }
    static std::uint8_t &tagOfEntry(std::uint8_t *, Entry *table, std::size_t i, std::true_type) {
        return table[i].value.tag;
    }
    static std::uint8_t &tagOfEntry(std::uint8_t *controlBytes, Entry *, std::size_t i, std::false_type) {
        return controlBytes[i];
    }

    // 1 .. 128: never 0, which marks an empty slot. Taken from the hash's top
    // bits, which the slot index does not use.
    static std::uint8_t tagOf(std::size_t h) {
        return static_cast<std::uint8_t>((h >> (8 * sizeof(std::size_t) - 7)) + 1);
    }

    void grow(std::size_t newCapacity) {
        if (newCapacity > (static_cast<std::size_t>(-1) / sizeof(Entry)) / 2) {
            throw std::length_error("FlatMap: too many entries");
        }
        TableBlock newControlBlock(TagInValue ? 0 : newCapacity);
        TableBlock newEntryBlock(newCapacity * sizeof(Entry));
        std::uint8_t *newControl = static_cast<std::uint8_t *>(newControlBlock.get());
        Entry *newEntries = static_cast<Entry *>(newEntryBlock.get());
        const std::size_t newMask = newCapacity - 1;
        for (std::size_t i = 0; i < capacity; i++) {
            const std::uint8_t c = tagAt(i);
            if (c == 0) {
                continue;
            }
            const std::size_t h = hasher(entries[i].key);
            std::size_t j = h & newMask;
            while (tagIn(newControl, newEntries, j) != 0) {
                j = (j + 1) & newMask;
            }
            new (&newEntries[j]) Entry(entries[i]);
            tagIn(newControl, newEntries, j) = c;
        }
        controlBlock.swap(newControlBlock);
        entryBlock.swap(newEntryBlock);
        control = newControl;
        entries = newEntries;
        capacity = newCapacity;
        mask = newMask;
    }
};

} // namespace datastructures

#endif
