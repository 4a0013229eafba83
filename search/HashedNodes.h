#ifndef BNSL_SEARCH_HASHEDNODES_H
#define BNSL_SEARCH_HASHEDNODES_H

// The depth-first node table for sets of W 64-bit words (more variables than
// a table of every possible set serves): the nodes kept in blocks of sixteen
// neighbouring sets (sets equal but for variables 0 to 3), and an
// open-addressing index with linear probing from a block's set to its block.
// Neighbouring sets are read close together in time (a node's children
// without one of variables 0 to 3 share a block, and so do a child and its
// own children without them), so a block's lines often serve several
// lookups, as a place of the table of every possible set does.
// Invariants:
//   - a block's set is a set with variables 0 to 3 removed; the node of set
//     S is place (S's variables 0 to 3) of the block of S without them, and
//     its number is (the block's number) * 16 + that place;
//   - blocks are numbered in the order they were made and never move (the
//     pool is a chunked array), so a node's address stays valid; a block's
//     places are zero when it is made, and a place holds a node once it is
//     MADE (the other places of a block are no nodes);
//   - each index slot holds a block's set, the top half of its hash (its
//     tag) and the block's number + 1; 0 there is a free slot;
//   - the index is a power of two in size, 2^k slots, and at most three
//     quarters full of blocks; a block's home slot is the top k bits of its
//     set's hash;
//   - the index doubles before an insertion could pass three quarters; the
//     slots are placed again in index order (no block is read); its memory is
//     table memory (datastructures/FlatMap.h's TableBlock), zero from the
//     system;
//   - a key's hint is its block's hash with the place in its four lowest bits
//     (which neither the home nor the tag reads), so that the place can be
//     prefetched from the hint once the slot is read;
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
    // What a block holds per set.
    typedef typename std::conditional<LEAVES, NodeWithLeaves, DFSNode>::type Place;

public:
    typedef datastructures::FixedSet<W> Set;
    typedef DFSLeaves LeafWord;
    static constexpr std::uint32_t NONE = 0xffffffffu;
    static constexpr bool HAS_LEAVES = LEAVES;
    // The variables whose membership picks a node's place in its block.
    static constexpr unsigned PLACE_BITS = 4;
    static constexpr std::size_t BLOCK_PLACES = std::size_t(1) << PLACE_BITS;

    explicit HashedNodes(int) {}
    HashedNodes(const HashedNodes &) = delete;
    HashedNodes &operator=(const HashedNodes &) = delete;

    // The set of the block that holds `key`'s node.
    static Set blockSet(const Set &key) {
        Set block = key;
        block.words[0] &= ~PLACE_MASK;
        return block;
    }
    static std::size_t hint(const Set &key) {
        return (blockSet(key).hash() & ~std::size_t(PLACE_MASK)) | static_cast<std::size_t>(key.words[0] & PLACE_MASK);
    }

    DFSNode &node(std::uint32_t id) { return nodeIn(placeOf(id)); }
    const DFSNode &node(std::uint32_t id) const { return nodeIn(placeOf(id)); }
    Set key(std::uint32_t id) const {
        Set set = blockSets[id >> PLACE_BITS];
        set.words[0] |= id & PLACE_MASK;
        return set;
    }
    // A table without leaves is never asked for them (the engine refuses a
    // search that records them).
    static LeafWord &leaves(DFSNode &node) {
        if (!LEAVES) {
            noLeaves();
        }
        return leavesAfter(node);
    }
    static const LeafWord &leaves(const DFSNode &node) { return leaves(const_cast<DFSNode &>(node)); }
    void prefetchNodeOf(std::uint32_t id) const { prefetchObject(&placeOf(id)); }

    void prefetch(std::size_t h) const {
        if (capacity != 0) {
            prefetchObject(&slots[home(h)]);
        }
    }

    // Unknown before the lookup.
    const DFSNode *nodeAt(std::size_t) const { return nullptr; }

    // Prefetches the place of the hint in the block of the first slot whose
    // tag matches (the key's block, almost always).
    void prefetchNode(std::size_t h) const {
        if (capacity == 0) {
            return;
        }
        const Slot &slot = slots[probe(h, [](const Slot &) { return true; })];
        if (slot.block != 0) {
            prefetchObject(&blocks[slot.block - 1].places[h & PLACE_MASK]);
        }
    }

    std::uint32_t find(const Set &key) const {
        if (capacity == 0) {
            return NONE;
        }
        const Set block = blockSet(key);
        const Slot &slot = slots[probe(hint(key), isBlock(block))];
        if (slot.block == 0) {
            return NONE;
        }
        const std::uint32_t id = idOf(slot.block - 1, key);
        return node(id).state & DFSNode::MADE ? id : NONE;
    }

    // The number of `key` (its hint `h`); a new one is made, its node marked
    // MADE and otherwise left to the caller. The flag says whether it was
    // made. (Inlined into the expansion loop, where the compiler would
    // otherwise call it: a dense search runs 2 to 9% faster.)
    __attribute__((always_inline)) std::pair<std::uint32_t, bool> findOrAdd(const Set &key, std::size_t h) {
        if ((blocks.size() + 1) * 4 > capacity * 3) {
            grow();
        }
        const Set block = blockSet(key);
        const std::size_t i = probe(h, isBlock(block));
        if (slots[i].block == 0) {
            // Block numbers times sixteen, plus a place, stay below NONE.
            if (blocks.size() >= (NONE >> PLACE_BITS) - 1) {
                throw std::length_error("depth-first search: too many nodes");
            }
            const std::size_t b = blocks.grow();
            blocks[b] = Block();
            blockSets.push_back(block);
            slots[i].set = block;
            slots[i].tag = tagOf(h);
            slots[i].block = static_cast<std::uint32_t>(b) + 1;
        }
        const std::uint32_t id = idOf(slots[i].block - 1, key);
        Place &place = placeOf(id);
        DFSNode &made = nodeIn(place);
        if (made.state & DFSNode::MADE) {
            return std::make_pair(id, false);
        }
        made.state = DFSNode::MADE;
        clearLeaves(place);
        return std::make_pair(id, true);
    }

    // Calls f(set, node) for every node.
    template <class F>
    void forEach(F f) const {
        forEachId([&](std::uint32_t id) { f(key(id), node(id)); });
    }

    // Calls f(node) for every node, which f may change.
    template <class F>
    void forEachNode(F f) {
        forEachId([&](std::uint32_t id) { f(node(id)); });
    }

    // Drops every node.
    void release() {
        blocks.release();
        blockSets.release();
        index.release();
        slots = nullptr;
        capacity = 0;
        mask = 0;
        shift = 63;
    }

private:
    static constexpr std::uint64_t PLACE_MASK = BLOCK_PLACES - 1;

    struct Block {
        Place places[BLOCK_PLACES];
    };
    struct Slot {
        Set set;
        std::uint32_t tag;
        std::uint32_t block; // the block's number + 1; 0: a free slot
    };

    static DFSNode &nodeIn(DFSNode &place) { return place; }
    static const DFSNode &nodeIn(const DFSNode &place) { return place; }
    static DFSNode &nodeIn(NodeWithLeaves &place) { return place.node; }
    static const DFSNode &nodeIn(const NodeWithLeaves &place) { return place.node; }
    static void clearLeaves(DFSNode &) {}
    static void clearLeaves(NodeWithLeaves &place) { place.leaves = DFSLeaves{0, 0}; }

    Place &placeOf(std::uint32_t id) { return blocks[id >> PLACE_BITS].places[id & PLACE_MASK]; }
    const Place &placeOf(std::uint32_t id) const { return blocks[id >> PLACE_BITS].places[id & PLACE_MASK]; }
    static std::uint32_t idOf(std::uint32_t block, const Set &key) {
        return (block << PLACE_BITS) | static_cast<std::uint32_t>(key.words[0] & PLACE_MASK);
    }

    template <class F>
    void forEachId(F f) const {
        for (std::size_t b = 0; b < blocks.size(); b++) {
            for (std::size_t k = 0; k < BLOCK_PLACES; k++) {
                if (nodeIn(blocks[b].places[k]).state & DFSNode::MADE) {
                    f(static_cast<std::uint32_t>((b << PLACE_BITS) | k));
                }
            }
        }
    }

    static std::uint32_t tagOf(std::size_t h) { return static_cast<std::uint32_t>(h >> 32); }
    std::size_t home(std::size_t h) const { return h >> shift; }

    // Whether a slot (whose tag matches) holds the block of set `block`.
    static auto isBlock(const Set &block) {
        return [&block](const Slot &slot) { return slot.set == block; };
    }

    // The probe: from the home slot of hash `h` on, the first slot that is
    // free or whose tag matches h's and that `matches`. The index has a free
    // slot, so the walk ends.
    template <class Matches>
    std::size_t probe(std::size_t h, Matches matches) const {
        const std::uint32_t tag = tagOf(h);
        for (std::size_t i = home(h);; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            if (slot.block == 0 || (slot.tag == tag && matches(slot))) {
                return i;
            }
        }
    }

    // Doubles the index; the slots are placed again in the old index's order
    // (each block once: the probe only looks for a free slot), their homes
    // from the sets they hold.
    void grow() {
        const std::size_t newCapacity = capacity == 0 ? 1024 : capacity * 2;
        // Fresh zeroed pages: no pass that writes the zeros, and huge pages
        // for the random probes.
        datastructures::TableBlock fresh(newCapacity * sizeof(Slot));
        index.swap(fresh);
        const Slot *old = static_cast<const Slot *>(fresh.get());
        const std::size_t oldCapacity = capacity;
        slots = static_cast<Slot *>(index.get());
        capacity = newCapacity;
        mask = newCapacity - 1;
        shift = 64 - log2(newCapacity);
        for (std::size_t i = 0; i < oldCapacity; i++) {
            if (old[i].block != 0) {
                slots[probe(old[i].set.hash(), [](const Slot &) { return false; })] = old[i];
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

    // A chunk of 2^14 blocks is whole huge pages (256 bytes a block without
    // leaf words: 4 MiB; 384 with them: 6 MiB), so the pool takes huge-page
    // chunks: fewer page faults, and fewer address-translation misses on the
    // random node reads.
    static_assert(sizeof(Block) == 256 || sizeof(Block) == 384, "a chunk of blocks fills whole huge pages");
    datastructures::ChunkedArray<Block, 14, true> blocks;
    datastructures::ChunkedArray<Set, 16> blockSets; // per block: its set
    datastructures::TableBlock index;
    Slot *slots = nullptr; // index's memory
    std::size_t capacity = 0;
    std::size_t mask = 0;
    unsigned shift = 63; // 64 - k: a hash's top k bits are its home
};

} // namespace depthfirst

#endif
