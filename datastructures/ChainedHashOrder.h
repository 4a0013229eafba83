#ifndef BNSL_DATASTRUCTURES_CHAINEDHASHORDER_H
#define BNSL_DATASTRUCTURES_CHAINEDHASHORDER_H

// The order in which a boost::unordered_map keyed by variable sets (Boost
// 1.74, the version the search programs were first built with) visits its
// entries, kept without the map: 32-bit values, each inserted once between
// two clear() calls, under the hash of their key.
//
// That map chains its entries in one list, each bucket pointing at the entry
// before its first one. An entry for an empty bucket goes to the front of the
// list; one for a used bucket goes to the front of that bucket's run. Bucket
// counts are powers of two (16 at the start, kept by clear()), the table grows
// when an insertion would exceed one entry per bucket, to the power of two
// above 1.5 times the size, and regroups the list in one pass. Its hash is
// Boost's hash of a dynamic_bitset, mixed by the map's 64-bit policy; both are
// written out here so that the order stays the same whatever Boost version
// the suite is built with.
//
// The depth-first search keeps its nodes to repair here: their order decides
// the order of the next search iteration's expansions, and so the output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "datastructures/ChunkedArray.h"

namespace datastructures {

class ChainedHashOrder {
public:
    // Boost 1.74's hash of a dynamic_bitset of n bits whose 64-bit blocks are
    // `words` ((n + 63) / 64 of them, bits at or above n clear).
    static std::size_t varsetHash(const std::uint64_t *words, std::size_t n) {
        std::uint64_t blocks = 0;
        for (std::size_t k = 0; k < (n + 63) / 64; k++) {
            combine(blocks, words[k]);
        }
        std::uint64_t seed = n;
        combine(seed, blocks);
        return static_cast<std::size_t>(seed);
    }

    // The map's mixing of a hash before it takes the low bits as the bucket.
    static std::uint64_t mix(std::uint64_t key) {
        key = (~key) + (key << 21);
        key = key ^ (key >> 24);
        key = (key + (key << 3)) + (key << 8);
        key = key ^ (key >> 14);
        key = (key + (key << 2)) + (key << 4);
        key = key ^ (key >> 28);
        key = key + (key << 31);
        return key;
    }

    ChainedHashOrder() { clear(); }
    ChainedHashOrder(const ChainedHashOrder &) = delete;
    ChainedHashOrder &operator=(const ChainedHashOrder &) = delete;

    std::size_t size() const { return links.size() - 1; }
    bool empty() const { return size() == 0; }
    std::size_t bucketCount() const { return buckets; }
    // Bytes held.
    std::size_t memoryBytes() const { return links.memoryBytes() + bucketLinks.capacity() * sizeof(std::uint32_t); }

    // A value and the low half of its mixed hash, for insertAll.
    struct Pending {
        std::uint32_t value;
        std::uint32_t mixed;
    };
    static Pending pending(std::uint32_t value, std::size_t hash) {
        return Pending{value, static_cast<std::uint32_t>(mix(hash))};
    }

    // Adds `value` under its key's (unmixed) hash. The caller makes sure the
    // key is not present.
    void insert(std::uint32_t value, std::size_t hash) { insertMixed(value, static_cast<std::uint32_t>(mix(hash))); }

    // insert() for each of `count` values in turn (items[0], items[1], ...:
    // any indexable sequence of Pending), reading ahead: the same result,
    // with the memory each step reads already on its way.
    template <class Items>
    void insertAll(const Items &items, std::size_t count) {
        const std::size_t ahead = 16;
        for (std::size_t i = 0; i < count; i++) {
            if (!bucketLinks.empty()) {
                if (i + ahead < count) {
                    __builtin_prefetch(&bucketLinks[items[i + ahead].mixed & (buckets - 1)]);
                }
                if (i + ahead / 2 < count) {
                    const std::uint32_t before = bucketLinks[items[i + ahead / 2].mixed & (buckets - 1)];
                    if (before != NONE) {
                        __builtin_prefetch(&links[before]);
                    }
                }
            }
            insertMixed(items[i].value, items[i].mixed);
        }
    }

private:
    void insertMixed(std::uint32_t value, std::uint32_t mixed) {
        if (bucketLinks.empty()) {
            bucketLinks.assign(buckets, NONE);
        }
        const std::size_t count = size();
        if (count + 1 > buckets) {
            const std::size_t wanted = std::max(count + 1, count + (count >> 1));
            const std::size_t newBuckets = bucketsFor(wanted + 1);
            if (newBuckets != buckets) {
                rehash(newBuckets);
            }
        }
        if (count + 1 >= NONE) {
            throw std::length_error("ChainedHashOrder: too many entries");
        }
        const std::uint32_t e = static_cast<std::uint32_t>(links.push_back(Link{value, 0, mixed}));
        std::uint32_t &before = bucketLinks[mixed & (buckets - 1)];
        if (before == NONE) {
            const std::uint32_t first = links[0].next;
            if (first != 0) {
                bucketLinks[links[first].mixed & (buckets - 1)] = e;
            }
            before = 0;
            links[e].next = first;
            links[0].next = e;
        } else {
            links[e].next = links[before].next;
            links[before].next = e;
        }
    }

public:
    // Calls f(value) for every entry, in the map's order.
    template <class F>
    void forEach(F f) const {
        for (std::uint32_t e = links[0].next; e != 0; e = links[e].next) {
            f(links[e].value);
        }
    }

    // Removes every entry; the bucket count stays.
    void clear() {
        links.clear();
        links.push_back(Link{0, 0, 0});
        std::fill(bucketLinks.begin(), bucketLinks.end(), NONE);
    }

private:
    static constexpr std::uint32_t NONE = 0xffffffffu;

    // Entry e is link e; link 0 starts the list. `next` 0 ends it.
    struct Link {
        std::uint32_t value;
        std::uint32_t next;
        std::uint32_t mixed; // low bits of the mixed hash (bucket counts stay below 2^32)
    };

    static void combine(std::uint64_t &h, std::uint64_t k) {
        const std::uint64_t m = 0xc6a4a7935bd1e995ull;
        k *= m;
        k ^= k >> 47;
        k *= m;
        h ^= k;
        h *= m;
        h += 0xe6546b64;
    }

    // The power of two at or above `minimum`, at least 4.
    static std::size_t bucketsFor(std::size_t minimum) {
        std::size_t b = 4;
        while (b < minimum) {
            b <<= 1;
        }
        return b;
    }

    void rehash(std::size_t newBuckets) {
        buckets = newBuckets;
        bucketLinks.assign(buckets, NONE);
        std::uint32_t prev = 0;
        while (links[prev].next != 0) {
            const std::uint32_t e = links[prev].next;
            std::uint32_t &before = bucketLinks[links[e].mixed & (buckets - 1)];
            if (before == NONE) {
                before = prev;
                prev = e;
            } else {
                const std::uint32_t next = links[e].next;
                links[e].next = links[before].next;
                links[before].next = e;
                links[prev].next = next;
            }
        }
    }

    ChunkedArray<Link> links;
    // Per bucket: the link before its first entry, or NONE while it is empty.
    // Allocated at the first insertion, as the map does.
    std::vector<std::uint32_t> bucketLinks;
    std::size_t buckets = 16;
};

} // namespace datastructures

#endif
