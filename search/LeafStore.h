#ifndef BNSL_SEARCH_LEAFSTORE_H
#define BNSL_SEARCH_LEAFSTORE_H

// The optimal leaves of the depth-first nodes, kept through the leaf word
// that a node table gives each node (its LeafWord, right after the node):
// LeafStore<Word> holds whatever lives outside the nodes and offers the same
// operations for either word, so the engine is written once for both and the
// choice is made when it is compiled. Invariants:
//   - a DFSLeaves word (hashed tables) holds its length byte and a list of up
//     to four leaves itself, or the handle of a longer list's block in the
//     store's byte lists (datastructures/ByteLists.h);
//   - a PackedLeafLists::Owner (tables of every possible set) packs up to 24
//     leaves five bits each, and spills a longer list to the store's lists
//     (datastructures/PackedLeafLists.h);
//   - a node made by a table has an empty list; release() drops every list,
//     and the table's nodes must go with it.

#include <cstddef>
#include <cstdint>

#include "datastructures/ByteLists.h"
#include "datastructures/PackedLeafLists.h"
#include "datastructures/Prefetch.h"
#include "search/DepthFirstNode.h"

namespace depthfirst {

template <class Word>
class LeafStore;

// Leaves in a length byte and a 32-bit word.
template <>
class LeafStore<DFSLeaves> {
public:
    // The entries stay valid until the next change of the list.
    LeafList view(const DFSLeaves &word) const {
        const datastructures::ByteLists::View v = lists.view(word.count, word.data);
        return LeafList{v.data, v.size};
    }
    // Where the entries are.
    const void *address(const DFSLeaves &word) const { return lists.address(word.count, word.data); }
    // Starts reading where the next entry goes.
    void prefetchEnd(const DFSLeaves &word) const { lists.prefetchEnd(word.count, word.data); }

    // The list becomes [leaf].
    void assignOne(DFSLeaves &word, std::uint8_t leaf) { lists.assignOne(word.count, word.data, leaf); }
    void append(DFSLeaves &word, std::uint8_t leaf) { lists.append(word.count, word.data, leaf); }
    // The list becomes the `count` leaves at `leaves`.
    void assign(DFSLeaves &word, const std::uint8_t *leaves, std::size_t count) {
        lists.assign(word.count, word.data, leaves, count);
    }

    void release() { lists.release(); }

private:
    datastructures::ByteLists lists;
};

// Leaves packed into the 16 bytes after a node.
template <>
class LeafStore<datastructures::PackedLeafLists::Owner> {
public:
    typedef datastructures::PackedLeafLists::Owner Word;

    // A packed list is read into a buffer of the store's: the entries stay
    // valid until the next view or the next change of the list.
    LeafList view(const Word &word) const {
        const datastructures::PackedLeafLists::View v = lists.view(word, buffer);
        return LeafList{v.data, v.size};
    }
    const void *address(const Word &word) const { return lists.address(word); }
    void prefetchEnd(const Word &word) const { lists.prefetchEnd(word); }

    void assignOne(Word &word, std::uint8_t leaf) { lists.assignOne(word, leaf); }
    void append(Word &word, std::uint8_t leaf) { lists.append(word, leaf); }
    void assign(Word &word, const std::uint8_t *leaves, std::size_t count) { lists.assign(word, leaves, count); }

    void release() { lists.release(); }

private:
    datastructures::PackedLeafLists lists;
    mutable std::uint8_t buffer[datastructures::PackedLeafLists::PACKED];
};

} // namespace depthfirst

#endif
