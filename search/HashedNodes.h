#ifndef BNSL_SEARCH_HASHEDNODES_H
#define BNSL_SEARCH_HASHEDNODES_H

// The depth-first node table for sets of W 64-bit words (more variables than
// a table of every possible set serves): a pool of entries, each a set and its
// node, with the node's leaves (NodeWithLeaves) for a search that records them
// (LEAVES), and an open-addressing index over them with linear probing.
// Invariants:
//   - entries are numbered in the order they were made and never move (the
//     pool is a chunked array), so a node's address stays valid;
//   - each index slot is 64 bits: the top half of the set's hash (its tag)
//     above the entry's number + 1; 0 is a free slot;
//   - the index is a power of two in size, 2^k slots, and at most three
//     quarters full; a set's home slot is the top k bits of its hash, so
//     while k <= 32 a slot's tag alone gives its home, and the slots lie in
//     about the order of their homes;
//   - the index doubles before an insertion would pass three quarters; the
//     slots are placed again in index order, their homes from their tags
//     (no entry is read, and the new index is written almost in order); its
//     memory is table memory (datastructures/FlatMap.h's TableBlock), zero
//     from the system;
//   - every walk over the index (lookup, insertion, prefetch, regrowth) is
//     the one probe below.
// See search/DepthFirstNode.h for what the engine asks of a node table.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "datastructures/ChunkedArray.h"
#include "datastructures/FixedSet.h"
#include "datastructures/FlatMap.h"
#include "datastructures/Prefetch.h"
#include "search/DepthFirstNode.h"

namespace depthfirst {

template <std::size_t W, bool LEAVES>
class HashedNodes {
    // What an entry holds beside its set.
    typedef typename std::conditional<LEAVES, NodeWithLeaves, DFSNode>::type Place;

public:
    typedef datastructures::FixedSet<W> Set;
    typedef DFSLeaves LeafWord;
    static constexpr std::uint32_t NONE = 0xffffffffu;
    static constexpr bool HAS_LEAVES = LEAVES;

    explicit HashedNodes(int) {}
    HashedNodes(const HashedNodes &) = delete;
    HashedNodes &operator=(const HashedNodes &) = delete;

    static std::size_t hint(const Set &key) { return key.hash(); }

    DFSNode &node(std::uint32_t id) { return nodeIn(pool[id].place); }
    const DFSNode &node(std::uint32_t id) const { return nodeIn(pool[id].place); }
    const Set &key(std::uint32_t id) const { return pool[id].key; }
    // A table without leaves is never asked for them (the engine refuses a
    // search that records them).
    static LeafWord &leaves(DFSNode &node) {
        if (!LEAVES) {
            noLeaves();
        }
        return leavesAfter(node);
    }
    static const LeafWord &leaves(const DFSNode &node) { return leaves(const_cast<DFSNode &>(node)); }
    void prefetchNodeOf(std::uint32_t id) const { prefetchObject(&node(id)); }

    void prefetch(std::size_t h) const {
        if (capacity != 0) {
            datastructures::prefetchLine(&slots[home(h)]);
        }
    }

    // Unknown before the lookup.
    const DFSNode *nodeAt(std::size_t) const { return nullptr; }

    // Prefetches the entry of the first slot whose tag matches (the entry
    // of the key, almost always).
    void prefetchNode(std::size_t h) const {
        if (capacity == 0) {
            return;
        }
        const std::uint64_t slot = slots[probe(h, [](std::uint32_t) { return true; })];
        if (slot != 0) {
            prefetchObject(&pool[idOf(slot)]);
        }
    }

    std::uint32_t find(const Set &key) const {
        if (capacity == 0) {
            return NONE;
        }
        const std::uint64_t slot = slots[probe(key.hash(), isKey(key))];
        return slot == 0 ? NONE : idOf(slot);
    }

    // The number of `key` (its hash `h`); a new one is made, its node
    // marked MADE and otherwise left to the caller. The flag says whether it
    // was made.
    std::pair<std::uint32_t, bool> findOrAdd(const Set &key, std::size_t h) {
        if ((pool.size() + 1) * 4 > capacity * 3) {
            grow();
        }
        const std::size_t i = probe(h, isKey(key));
        if (slots[i] != 0) {
            return std::make_pair(idOf(slots[i]), false);
        }
        if (pool.size() >= NONE - 1) {
            throw std::length_error("depth-first search: too many nodes");
        }
        const std::uint32_t id = static_cast<std::uint32_t>(pool.grow());
        pool[id].key = key;
        nodeIn(pool[id].place).state = DFSNode::MADE;
        clearLeaves(pool[id].place);
        slots[i] = slotOf(h, id);
        return std::make_pair(id, true);
    }

    // Calls f(set, node) for every node.
    template <class F>
    void forEach(F f) const {
        for (std::size_t id = 0; id < pool.size(); id++) {
            f(pool[id].key, nodeIn(pool[id].place));
        }
    }

    // Calls f(node) for every node, which f may change.
    template <class F>
    void forEachNode(F f) {
        for (std::size_t id = 0; id < pool.size(); id++) {
            f(nodeIn(pool[id].place));
        }
    }

    // Drops every node.
    void release() {
        pool.release();
        index.release();
        slots = nullptr;
        capacity = 0;
        mask = 0;
        shift = 63;
    }

private:
    struct Entry {
        Place place;
        Set key;
    };

    static DFSNode &nodeIn(DFSNode &place) { return place; }
    static const DFSNode &nodeIn(const DFSNode &place) { return place; }
    static DFSNode &nodeIn(NodeWithLeaves &place) { return place.node; }
    static const DFSNode &nodeIn(const NodeWithLeaves &place) { return place.node; }
    static void clearLeaves(DFSNode &) {}
    static void clearLeaves(NodeWithLeaves &place) { place.leaves = DFSLeaves{0, 0}; }

    static std::uint32_t tagOf(std::size_t h) { return static_cast<std::uint32_t>(h >> 32); }
    std::size_t home(std::size_t h) const { return h >> shift; }
    static std::uint32_t idOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
    static std::uint64_t slotOf(std::size_t h, std::uint32_t id) {
        return (static_cast<std::uint64_t>(tagOf(h)) << 32) | (static_cast<std::uint64_t>(id) + 1);
    }

    // Whether entry `id` holds `key` (asked only of entries whose tag matches).
    auto isKey(const Set &key) const {
        return [this, &key](std::uint32_t id) { return pool[id].key == key; };
    }

    // The probe: from the home slot of hash `h` on, the first slot that is
    // free or whose tag matches h's and whose entry `matches`. The index has
    // a free slot, so the walk ends.
    template <class Matches>
    std::size_t probe(std::size_t h, Matches matches) const {
        const std::uint32_t tag = tagOf(h);
        for (std::size_t i = home(h);; i = (i + 1) & mask) {
            const std::uint64_t slot = slots[i];
            if (slot == 0 || (static_cast<std::uint32_t>(slot >> 32) == tag && matches(idOf(slot)))) {
                return i;
            }
        }
    }

    // Doubles the index; the slots are placed again in the old index's order
    // (each key once: the probe only looks for a free slot). A slot's tag
    // holds the top bits of its hash, which are all that a home of up to 2^32
    // slots takes; a larger index reads the entry's set.
    void grow() {
        const std::size_t newCapacity = capacity == 0 ? 1024 : capacity * 2;
        // Fresh zeroed pages: no pass that writes the zeros, and huge pages
        // for the random probes.
        datastructures::TableBlock block(newCapacity * sizeof(std::uint64_t));
        index.swap(block);
        const std::uint64_t *old = static_cast<const std::uint64_t *>(block.get());
        const std::size_t oldCapacity = capacity;
        slots = static_cast<std::uint64_t *>(index.get());
        capacity = newCapacity;
        mask = newCapacity - 1;
        shift = 64 - log2(newCapacity);
        for (std::size_t i = 0; i < oldCapacity; i++) {
            const std::uint64_t slot = old[i];
            if (slot != 0) {
                const std::size_t h = shift >= 32 ? static_cast<std::size_t>(slot) : pool[idOf(slot)].key.hash();
                slots[probe(h, [](std::uint32_t) { return false; })] = slot;
            }
        }
    }

    static unsigned log2(std::size_t powerOfTwo) {
        unsigned k = 0;
        while ((std::size_t(1) << k) < powerOfTwo) {
            k++;
        }
        return k;
    }

    // Entries of a power-of-two size (one word of set and leaves: 32 bytes)
    // fill a chunk of 2^16 of them to whole huge pages and never straddle a
    // cache line; entries of 24 bytes (one word of set, no leaves) fill a
    // chunk of 2^18 to three huge pages, a quarter of them across two lines
    // (which prefetchObject reads together). Such a pool takes huge-page
    // chunks (fewer page faults, and fewer address-translation misses on the
    // random node reads). Other sizes would leave most of a chunk's last huge
    // page unused, and keep the heap's chunks.
    static constexpr bool POWER_OF_TWO = (sizeof(Entry) & (sizeof(Entry) - 1)) == 0;
    static constexpr bool THREE_WORDS = sizeof(Entry) == 3 * sizeof(std::uint64_t);
    static constexpr bool HUGE_CHUNKS = POWER_OF_TWO || THREE_WORDS;
    datastructures::ChunkedArray<Entry, THREE_WORDS ? 18 : 16, HUGE_CHUNKS> pool;
    datastructures::TableBlock index;
    std::uint64_t *slots = nullptr; // index's memory
    std::size_t capacity = 0;
    std::size_t mask = 0;
    unsigned shift = 63; // 64 - k: a hash's top k bits are its home
};

} // namespace depthfirst

#endif
