#ifndef BNSL_SEARCH_DEPTHFIRSTNODE_H
#define BNSL_SEARCH_DEPTHFIRSTNODE_H

// The depth-first search node and the layouts in which the node tables keep
// it. A node stands for a remaining set U; the set itself is the key under
// which a table keeps the node. Invariants:
//   - a DFSNode is 16 bytes: a table of every possible set holds four in a
//     cache line;
//   - a node is the first member of every place a table gives it, so that a
//     node's recorded leaves (when its table keeps them) are found from the
//     node alone, right after it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "datastructures/PackedLeafLists.h"
#include "datastructures/Prefetch.h"

// One search node per remaining set.
struct DFSNode {
    static constexpr std::uint8_t IN_REPAIR = 1;
    static constexpr std::uint8_t MADE = 2;

    // Cost of the best known path from the full set to this node; FLT_MAX
    // while no path is known.
    float g;
    // Estimate of the cost still to come, computed once when the node is made.
    float h;
    // Best known cost from this node down to the goal; FLT_MAX while none is
    // known, 0 at the goal.
    float hExact;
    // The variable whose removal gave the node its current g.
    std::uint8_t leaf;
    // The variable whose removal gave hExact its current value: the first step
    // of the best known way down to the goal. Unused while hExact is FLT_MAX
    // and at the goal.
    std::uint8_t exactLeaf;
    // IN_REPAIR while the node is among the nodes to repair; MADE once the
    // node exists (tables that hold every possible set test it).
    std::uint8_t state;
    // The stamp of the search iteration of the node's last push; 0 when never
    // pushed. Stamps run from 1 up to depthfirst::lastStamp; after that one
    // every node's stamp is set back to 0 and they start again at 1.
    std::uint8_t stamp;
};
static_assert(sizeof(DFSNode) == 16, "four nodes to a cache line");

// The optimal leaves of a node (kept only when the policy records them, in
// tables that have room for them, right after the node): variables whose
// removal from the set + v reached the node at its cost, in the order
// recorded. In hashed tables, their length byte and word in the engine's byte
// lists (datastructures/ByteLists.h); tables of every possible set pack them
// into the same room (datastructures/PackedLeafLists.h). Read them with
// depthfirst::recordedLeaves.
struct DFSLeaves {
    std::uint8_t count;
    std::uint32_t data;
};

// Orders successors by ascending estimate.
struct CompareDFSNodeStar {
    bool operator()(const DFSNode *a, const DFSNode *b) const { return a->h < b->h; }
};

// The node tables (search/HashedNodes.h, search/DirectNodes.h) keep every
// node made except the root's and number them. What the engine asks of one:
//   Set, NONE               the fixed-width set type; the number of no node
//   HAS_LEAVES, LeafWord    whether a node's place has room for its recorded
//                           leaves, and the word that holds them there
//                           (leaves(node)), read through a LeafStore
//   hint(key)               computed once per child: the key's place, or a
//                           hash (HashedNodes: its block's, the place in the
//                           four low bits)
//   prefetch(hint)          starts reading what the lookup reads first;
//   prefetchNode(hint)      once that has arrived, what it reads next
//   nodeAt(hint)            the node, where the hint alone gives it (or null)
//   find(key)               the node's number, or NONE
//   findOrAdd(key, hint)    the number and whether it is new: a new node is
//                           MADE, its leaves empty, the rest left to the engine
//   node(id), key(id), prefetchNodeOf(id), forEach, forEachNode, release

namespace depthfirst {

// The optimal leaves recorded for a node, in the order they were recorded
// (repeats kept).
struct LeafList {
    const std::uint8_t *data;
    std::size_t size;
};

// A node and its optimal leaves as the hashed tables keep them.
struct NodeWithLeaves {
    DFSNode node;
    DFSLeaves leaves;
};
static_assert(std::is_standard_layout<NodeWithLeaves>::value && offsetof(NodeWithLeaves, node) == 0,
              "a node is the start of its place");

// The leaves of a node that a table keeps in a NodeWithLeaves.
inline DFSLeaves &leavesAfter(DFSNode &node) { return reinterpret_cast<NodeWithLeaves &>(node).leaves; }
inline const DFSLeaves &leavesAfter(const DFSNode &node) {
    return reinterpret_cast<const NodeWithLeaves &>(node).leaves;
}

// The same for tables of few variables, whose leaves (below 32) are packed
// into the 16 bytes after the node (datastructures/PackedLeafLists.h).
struct NodeWithPackedLeaves {
    DFSNode node;
    datastructures::PackedLeafLists::Owner leaves;
};
static_assert(std::is_standard_layout<NodeWithPackedLeaves>::value && offsetof(NodeWithPackedLeaves, node) == 0 &&
                  sizeof(NodeWithPackedLeaves) == 2 * sizeof(DFSNode),
              "a node is the start of its place, and its packed leaves fill the rest");

inline datastructures::PackedLeafLists::Owner &packedLeavesAfter(DFSNode &node) {
    return reinterpret_cast<NodeWithPackedLeaves &>(node).leaves;
}
inline const datastructures::PackedLeafLists::Owner &packedLeavesAfter(const DFSNode &node) {
    return reinterpret_cast<const NodeWithPackedLeaves &>(node).leaves;
}

// What a node table without leaves answers when asked for them (the engine
// refuses a search that records leaves over such a table).
[[noreturn]] inline void noLeaves() { throw std::logic_error("depth-first search: the node table keeps no leaves"); }

// Starts reading an object's memory: its first and its last byte, so that
// one that straddles two cache lines has both on their way (a node's lookup
// reads fields at both ends).
template <class T>
inline void prefetchObject(const T *object) {
    datastructures::prefetchLine(object);
    datastructures::prefetchLine(reinterpret_cast<const char *>(object) + sizeof(T) - 1);
}

} // namespace depthfirst

#endif
