#ifndef BNSL_SEARCH_DIRECTNODES_H
#define BNSL_SEARCH_DIRECTNODES_H

// The depth-first node table while one fits in memory: one node for every
// possible set, at the number its features' bits make (every set holds the
// class), in memory that the system supplies, zeroed, only where a node is
// written (in huge pages where it can, which spares the address translation
// most of its misses). Invariants:
//   - a node exists once MADE; the number of a node is its place, known
//     before the lookup (nodeAt);
//   - neighbouring sets are neighbours in memory, which the depth-first order
//     visits together;
//   - nodes are STRIDE bytes apart: for a search that records optimal leaves
//     (LEAVES), each node is followed by its leaves, packed five bits an
//     entry, WIDE_NODE apart, so that lists of up to 24 entries (nearly all)
//     stay in the node's place, whose cache line the search reads anyway,
//     instead of a block elsewhere; otherwise the node's own size, which keeps
//     every node within one cache line.
// See search/DepthFirstNode.h for what the engine asks of a node table.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "datastructures/FixedSet.h"
#include "datastructures/Memory.h"
#include "datastructures/PackedLeafLists.h"
#include "datastructures/Prefetch.h"
#include "search/DepthFirstNode.h"

namespace depthfirst {

constexpr std::size_t WIDE_NODE = 32;

template <std::size_t STRIDE, bool LEAVES>
class DirectNodes {
    // What a node's place holds.
    typedef typename std::conditional<LEAVES, NodeWithPackedLeaves, DFSNode>::type Place;

public:
    typedef datastructures::FixedSet<1> Set;
    // Leaves are variables, below MAX_VARIABLES: they fit in packed entries.
    typedef datastructures::PackedLeafLists::Owner LeafWord;
    static constexpr bool HAS_LEAVES = LEAVES;
    static constexpr std::uint32_t NONE = 0xffffffffu;
    // The most variables the representation serves: every leaf fits in a
    // packed entry, and the 2^31 places of 32 variables are numbered in 32
    // bits below NONE.
    static constexpr int MAX_VARIABLES = 32;
    static_assert(MAX_VARIABLES <= datastructures::PackedLeafLists::MAX_VALUE + 1,
                  "every variable fits in a packed entry");
    static_assert((std::uint64_t(1) << (MAX_VARIABLES - 1)) <= NONE, "every place has a number below NONE");
    // Up to this many variables (2^23 places, 256 MiB at most) a table is
    // direct on any machine, as it always was.
    static constexpr int ALWAYS_DIRECT = 24;

    // The address space of a table of n variables.
    static std::uint64_t tableBytes(int n) { return (std::uint64_t(1) << (n - 1)) * STRIDE; }

    // Whether a search over n variables gets a direct table on a machine with
    // `physicalBytes` of memory (0 when unknown) under the address limit
    // `addressLimit` (datastructures::noAddressLimit when none). Only the
    // pages a search touches take memory, and the hashed table holds a made
    // node in about as many bytes as a direct place or more (its block's
    // unmade places and its share of an index slot too), so a search that
    // makes most of the sets, as the repairing searches do, needs no more
    // memory over the direct table whatever its size. What the
    // direct table must leave is room for the rest when the search touches
    // every page: the nodes to repair, spilled leaf lists, the usable parent
    // sets, a third stage that runs while the table is kept, the system's
    // own; a table of at most three quarters of the memory leaves that (on a
    // 24 GiB machine, 30 variables with leaves: 16 GiB). Its addresses all
    // count against the address limit, touched or not: at most half of that,
    // the other half for the rest of the run's mappings.
    static bool fits(int n, std::size_t physicalBytes, std::size_t addressLimit) {
        if (n <= ALWAYS_DIRECT) {
            return true;
        }
        if (n > MAX_VARIABLES) {
            return false;
        }
        const std::uint64_t bytes = tableBytes(n);
        return bytes <= physicalBytes / 4 * 3 &&
               (addressLimit == datastructures::noAddressLimit || bytes <= addressLimit / 2);
    }

    explicit DirectNodes(int n)
        : features((std::uint64_t(1) << (n - 1)) - 1), count(features + 1),
          bytes(static_cast<std::size_t>(tableBytes(n))) {}
    DirectNodes(const DirectNodes &) = delete;
    DirectNodes &operator=(const DirectNodes &) = delete;
    ~DirectNodes() { unmap(); }

    std::size_t hint(const Set &key) const { return static_cast<std::size_t>(key.words[0] & features); }

    DFSNode &node(std::uint32_t id) { return *at(id); }
    const DFSNode &node(std::uint32_t id) const { return *at(id); }
    Set key(std::uint32_t id) const {
        Set s;
        s.words[0] = id | (features + 1);
        return s;
    }
    // A table without leaves is never asked for them (the engine refuses a
    // search that records them).
    static LeafWord &leaves(DFSNode &node) {
        if (!LEAVES) {
            noLeaves();
        }
        return packedLeavesAfter(node);
    }
    static const LeafWord &leaves(const DFSNode &node) { return leaves(const_cast<DFSNode &>(node)); }
    void prefetchNodeOf(std::uint32_t id) const { prefetch(id); }

    // A place that fits in a line when STRIDE divides the line is within
    // one (the memory starts at a page).
    void prefetch(std::size_t i) const {
        if (64 % STRIDE == 0) {
            datastructures::prefetchLine(at(i));
        } else {
            prefetchObject(reinterpret_cast<const Place *>(at(i)));
        }
    }
    void prefetchNode(std::size_t) const {}
    // The node a hint stands for (zeroed memory when not made yet).
    const DFSNode *nodeAt(std::size_t i) const { return at(i); }

    // A set without the class has no node.
    std::uint32_t find(const Set &key) const {
        const std::uint32_t id = static_cast<std::uint32_t>(hint(key));
        const bool withClass = (key.words[0] & (features + 1)) != 0;
        return nodes != nullptr && withClass && (at(id)->state & DFSNode::MADE) ? id : NONE;
    }

    std::pair<std::uint32_t, bool> findOrAdd(const Set &, std::size_t i) {
        DFSNode &node = *at(i);
        if (node.state & DFSNode::MADE) {
            return std::make_pair(static_cast<std::uint32_t>(i), false);
        }
        node.state = DFSNode::MADE;
        if (++made == NODES_BEFORE_HUGE_PAGES && datastructures::hugePagesCollapse()) {
            datastructures::adviseAndCollapseHugePages(nodes, datastructures::hugePageBytes(bytes));
        }
        return std::make_pair(static_cast<std::uint32_t>(i), true);
    }

    template <class F>
    void forEach(F f) const {
        for (std::uint64_t id = 0; nodes != nullptr && id < count; id++) {
            if (at(id)->state & DFSNode::MADE) {
                f(key(static_cast<std::uint32_t>(id)), *at(id));
            }
        }
    }

    // Calls f(node) for every node made, which f may change.
    template <class F>
    void forEachNode(F f) {
        for (std::uint64_t id = 0; nodes != nullptr && id < count; id++) {
            if (at(id)->state & DFSNode::MADE) {
                f(*at(id));
            }
        }
    }

    // Drops every node; the next search starts from zeroed memory.
    void release() {
        unmap();
        // Most sets are never made: no swap space is set aside for them.
        nodes = static_cast<char *>(datastructures::hugePagesCollapse()
                                        ? datastructures::mapHugePagesLater(bytes, notReserved)
                                        : datastructures::mapHugePages(bytes, notReserved));
        made = 0;
    }

private:
    static_assert(STRIDE % alignof(Place) == 0 && STRIDE >= sizeof(Place), "a node's place holds a node");

    DFSNode *at(std::uint64_t id) const { return reinterpret_cast<DFSNode *>(nodes + id * STRIDE); }

    void unmap() {
        if (nodes != nullptr) {
            datastructures::unmapHugePages(nodes, bytes);
            nodes = nullptr;
        }
    }

    // Huge pages pay once a search has made many nodes. An easy search (a
    // bound met at once) makes a few hundred over a large table, nearly each
    // in a huge page of its own if they were advised from the start, which
    // the system zeroes whole: hundreds of MiB for a few KiB of nodes. So
    // where the system can put base pages together into huge pages later, the
    // table takes base pages until this many nodes are made, and then the
    // huge pages they touched are collapsed and the rest advised. (Advice
    // alone would leave every huge page touched so far in base pages: on a
    // small table, nearly all.)
    static constexpr std::uint64_t NODES_BEFORE_HUGE_PAGES = std::uint64_t(1) << 12;
    static constexpr datastructures::SwapSpace notReserved = datastructures::SwapSpace::notReserved;

    const std::uint64_t features; // the bits of the features
    const std::uint64_t count;
    const std::size_t bytes;
    char *nodes = nullptr;
    std::uint64_t made = 0; // nodes made since the table was mapped
};

} // namespace depthfirst

#endif
