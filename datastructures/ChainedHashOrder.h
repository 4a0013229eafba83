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
// The depth-first search orders its nodes to repair here, a batch at a time
// (visitOrder): their order decides the order of the next search iteration's
// expansions, and so the output. insert() and forEach() follow the map entry
// by entry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "datastructures/ChunkedArray.h"
#include "datastructures/LargeVector.h"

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
    std::size_t memoryBytes() const {
        return links.memoryBytes() + (bucketLinks.capacity() + tally.capacity()) * sizeof(std::uint32_t) +
               (listed.capacity() + regrouped.capacity()) * sizeof(Pending) + firsts.capacity();
    }

    // A value and the low half of its mixed hash, for visitOrder.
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

    // The values of `count` items (items[0], items[1], ...: any indexable
    // sequence of Pending) in the order this map, empty, visits them once
    // they are inserted in turn; they are left in `out`, the map empty again
    // with the bucket count those insertions give it. The same order as
    // insert() for each, forEach(), clear(), built without the list: between
    // two growths of the table every insertion goes to the front of its
    // bucket's run or, in a new bucket, to the front of the list, and a
    // growth regroups the list by the new buckets, each in the reverse of the
    // order its entries had. The first is a counting sort by bucket, the
    // second a pass over the list's runs, both over arrays. Each place of
    // `out` is written once, so it grows with its new places unset, spared a
    // pass that zeroes them.
    template <class Items> void visitOrder(const Items &items, std::size_t count, LargeVector<std::uint32_t> &out) {
        if (!empty()) {
            throw std::logic_error("ChainedHashOrder: visitOrder on a map with entries");
        }
        if (count >= NONE) {
            throw std::length_error("ChainedHashOrder: too many entries");
        }
        listed.clear();
        // Room for the tallies of the largest bucket count these insertions
        // can reach, taken up only as the table grows.
        tally.reserve(std::max(tally.size(), 2 * count));
        std::size_t done = 0;
        while (done < count) {
            if (listed.size() + 1 > buckets) {
                const std::size_t size = listed.size();
                const std::size_t wanted = std::max(size + 1, size + (size >> 1));
                const std::size_t newBuckets = bucketsFor(wanted + 1);
                if (newBuckets != buckets) {
                    const std::size_t oldBuckets = buckets;
                    buckets = newBuckets;
                    regroup(oldBuckets);
                }
            }
            const std::size_t room = buckets > listed.size() ? buckets - listed.size() : 1;
            const std::size_t end = std::min(count, done + room);
            if (end < count) {
                renew(regrouped, listed.size() + (end - done));
                Pending *to = regrouped.data();
                insertRun(items, done, end, [to](std::uint32_t at, const Pending &p) { to[at] = p; });
                listed.swap(regrouped);
            } else {
                // The last run: only the values are kept.
                out.resizeUnset(listed.size() + (end - done));
                std::uint32_t *to = out.data();
                insertRun(items, done, end, [to](std::uint32_t at, const Pending &p) { to[at] = p.value; });
            }
            done = end;
        }
        if (count == 0) {
            out.clear();
        }
        listed.clear();
        if (bucketLinks.size() != buckets) {
            // Made again, at the bucket count, by the next insert().
            bucketLinks.clear();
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

    // Sets the size of a work array whose contents are not kept: each use
    // writes what it reads, so a growth copies nothing and the new room is
    // not written. Its memory stays for the next use.
    template <class T> static void renew(LargeVector<T> &items, std::size_t size) {
        items.clear();
        items.resizeUnset(size);
    }

    // Entries ahead that the counting passes start reading.
    static constexpr std::size_t AHEAD = 16;

    // Per-bucket tallies for the current bucket count, all zero between uses.
    void prepareTallies() {
        if (tally.size() < buckets) {
            tally.resize(buckets, 0);
        }
    }

    // Zeroes every tally when `used` entries touched so many buckets that
    // this costs less than zeroing theirs; says whether it did.
    bool resetAllTallies(std::size_t used) {
        if (used * 8 < buckets) {
            return false;
        }
        std::fill(tally.begin(), tally.end(), 0);
        return true;
    }

    // Zeroes the tallies of the buckets of `entries` [from, to).
    template <class Entries>
    void resetTallies(const Entries &entries, std::size_t from, std::size_t to) {
        const std::size_t mask = buckets - 1;
        for (std::size_t i = from; i < to; i++) {
            tally[entries[i].mixed & mask] = 0;
        }
    }

    // The list after items [from, to) are inserted into `listed` without a
    // growth: the new buckets' runs first, the one made last in front, then
    // the listed runs in their order; every run starts with its new entries,
    // the last inserted first.
    // put(place, entry) writes each entry at its place in the new list.
    template <class Items, class Put>
    void insertRun(const Items &items, std::size_t from, std::size_t to, Put put) {
        prepareTallies();
        const std::size_t mask = buckets - 1;
        const std::size_t held = listed.size();
        renew(firsts, to - from);
        // The listed runs are counted run by run.
        for (std::size_t start = 0; start < held;) {
            const std::size_t end = runEnd(start, mask);
            tally[listed[start].mixed & mask] += static_cast<std::uint32_t>(end - start);
            start = end;
        }
        for (std::size_t i = from; i < to; i++) {
            if (i + AHEAD < to) {
                __builtin_prefetch(&tally[items[i + AHEAD].mixed & mask]);
            }
            std::uint32_t &t = tally[items[i].mixed & mask];
            firsts[i - from] = t == 0;
            t++;
        }
        // Each bucket's tally becomes the place of its run; a listed run
        // goes after its bucket's new entries at once.
        std::uint32_t at = 0;
        for (std::size_t i = to; i-- > from;) {
            if (firsts[i - from]) {
                std::uint32_t &t = tally[items[i].mixed & mask];
                const std::uint32_t size = t;
                t = at;
                at += size;
            }
        }
        for (std::size_t start = 0; start < held;) {
            const std::size_t end = runEnd(start, mask);
            std::uint32_t &t = tally[listed[start].mixed & mask];
            const std::uint32_t size = t;
            t = at;
            std::uint32_t place = at + size - static_cast<std::uint32_t>(end - start);
            for (std::size_t i = start; i < end; i++) {
                put(place++, listed[i]);
            }
            at += size;
            start = end;
        }
        for (std::size_t i = to; i-- > from;) {
            if (i >= from + AHEAD) {
                __builtin_prefetch(&tally[items[i - AHEAD].mixed & mask]);
            }
            const Pending item{items[i].value, items[i].mixed};
            put(tally[item.mixed & mask]++, item);
        }
        if (!resetAllTallies(held + (to - from))) {
            resetTallies(listed, 0, held);
            resetTallies(items, from, to);
        }
    }

    // The end of the run of `listed` that starts at `start`, under `mask`.
    std::size_t runEnd(std::size_t start, std::size_t mask) const {
        const std::size_t bucket = listed[start].mixed & mask;
        std::size_t end = start + 1;
        while (end < listed.size() && (listed[end].mixed & mask) == bucket) {
            end++;
        }
        return end;
    }

    // Regroups `listed`, in runs by `oldBuckets`, by the (larger) bucket
    // count: the buckets in the order of their first entries, each run the
    // reverse of its entries' order. A new bucket lies within one old one, so
    // each old run is regrouped on its own.
    void regroup(std::size_t oldBuckets) {
        const std::size_t oldMask = oldBuckets - 1;
        const std::size_t mask = buckets - 1;
        const std::size_t size = listed.size();
        renew(firsts, size);
        renew(regrouped, size);
        std::size_t at = 0;
        for (std::size_t start = 0; start < size;) {
            const std::size_t end = runEnd(start, oldMask);
            std::fill(&firsts[start], &firsts[start] + (end - start), 0);
            // firsts[i]: entry i is placed.
            for (std::size_t i = start; i < end; i++) {
                if (firsts[i]) {
                    continue;
                }
                const std::size_t bucket = listed[i].mixed & mask;
                for (std::size_t j = end; j-- > i;) {
                    if ((listed[j].mixed & mask) == bucket) {
                        regrouped[at++] = listed[j];
                        firsts[j] = 1;
                    }
                }
            }
            start = end;
        }
        listed.swap(regrouped);
    }

    // Work space of visitOrder: the list so far, its next form, the
    // per-bucket tallies and per-entry marks of a bucket's first entry.
    LargeVector<Pending> listed;
    LargeVector<Pending> regrouped;
    LargeVector<std::uint32_t> tally;
    LargeVector<std::uint8_t> firsts;

    ChunkedArray<Link> links;
    // Per bucket: the link before its first entry, or NONE while it is empty.
    // Allocated at the first insertion, as the map does.
    std::vector<std::uint32_t> bucketLinks;
    std::size_t buckets = 16;
};

} // namespace datastructures

#endif
