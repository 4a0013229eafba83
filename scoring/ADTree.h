#ifndef BNSL_SCORING_ADTREE_H
#define BNSL_SCORING_ADTREE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/LargeVector.h"
#include "datastructures/RecordFile.h"
#include "scoring/ClaimedArray.h"
#include "scoring/ContingencyTable.h"

namespace scoring {

// All-dimensions tree of cached sufficient statistics over the records of a
// data file.
//
// A node holds the records that agree on the values chosen along its path
// from the root; a node made for first variable a varies each variable
// a .. n-1 by its values (a vary node per variable). The branch of a vary
// node's most common value is not stored (its counts are rebuilt at query
// time by subtraction), nor are branches without records, and a node of fewer
// than rMin records keeps the indices of its records (its leaf list) instead
// of vary nodes.
//
// Storage is flat. The vary nodes of a node lie side by side, one entry per
// value, in one array; an entry describes its child: the child's record count
// (0 for a value without records, mostCommonChild for the most common value)
// and where the child's own vary nodes or leaf list start. Leaf lists lie
// side by side in one array of record indices.
//
// A tree built for queries of at most D variables (createTree(D, threads))
// stops at depth D: a query never reads below it, and a node at depth D is
// read only for its count. The vary nodes of a node at depth D - 1 therefore
// hold only their children's counts, each in the narrowest of 8, 16 or 32
// bits that holds the node's own count (all bits set for the most common
// value); a node there of fewer than listedCountLimit records keeps the
// indices of its records instead, in the array of leaf lists.
//
// Built once (the subtrees below the root's values by several threads), then
// queried concurrently: the queries only read the tree.
//
// The parts are defined apart: the records' values in ADTree.cpp, building in
// ADTreeBuilder.cpp, the counts of a node's values and dense tables in
// ADTreeCounting.cpp, tree-shaped tables in ADTreeContingencyTables.cpp, node
// views in ADTreeNodeView.cpp; the count slots of vary nodes are read and
// written by VaryNodeCounts.h.
class ADTree {
public:
    explicit ADTree(int rMin);
    ADTree(const ADTree &) = delete;
    ADTree &operator=(const ADTree &) = delete;

    // Takes the network (a copy sharing its Variables), the record count and
    // every record's value of every variable, the records shared by up to
    // `threads` threads.
    void initialize(datastructures::BayesianNetwork &network, datastructures::RecordFile &recordFile,
                    int threads = 1);

    // Builds the tree over all records for queries of any size.
    void createTree();

    // Builds the tree for queries of at most `maxQueryVariables` variables,
    // with `threads` threads.
    void createTree(int maxQueryVariables, int threads);

    // The contingency table of `variables` (a set of n bits); the caller
    // deletes it.
    ContingencyTableNode *makeContab(varset variables) const;

    // The number of cells of the dense table of `members` (ascending
    // variable indices): the product of their cardinalities, or 0 when it
    // exceeds `limit` or there are more than 64 members.
    std::size_t denseCells(const int *members, int m, std::size_t limit) const;

    // Fills cells[0 .. denseCells) with the counts of every combination of
    // values of members[0 .. m-1] (ascending variable indices), the first
    // member's value varying slowest: the cell of values (k1, ..., km) is
    // ((k1 r2 + k2) r3 + k3) ... rm + km.
    void countCells(const int *members, int m, std::int32_t *cells) const;

    // A node as its parent's vary node describes it: its record count, and
    // where its vary nodes (in the array of entries or of counts) or its
    // leaf list start.
    struct Child {
        std::int32_t count;
        std::uint32_t start;
    };

    // A read-only view of a node, for inspecting the tree's shape.
    class NodeView {
    public:
        int count() const { return node.count; }
        // Whether the node keeps a leaf list (it has fewer than rMin records
        // and lies above the depth limit).
        bool usesLeafList() const;
        std::vector<int> leafList() const;
        // Whether the node has a vary node for `variable`.
        bool varies(int variable) const;
        int mostCommonValue(int variable) const;
        // Whether the vary node of `variable` stores a child for `value`.
        bool hasChild(int variable, int value) const;
        NodeView child(int variable, int value) const;

    private:
        friend class ADTree;
        NodeView(const ADTree *tree, Child node, int first, int depth)
            : tree(tree), node(node), first(first), depth(depth) {}
        void checkValue(int variable, int value) const;

        const ADTree *tree;
        Child node;
        int first;
        int depth;
    };

    NodeView getRoot() const;

    // The most variables a query may hold: the depth the tree was built
    // for, or 0 before it is built.
    int queryLimit() const { return built ? depthLimit : 0; }

    // The bytes first reserved for each of the tree's arrays;
    // a tree that needs more is built again in arrays eight times as large.
    std::size_t arrayBytes;

    datastructures::BayesianNetwork network;
    int recordCount;
    int rMin;
    varset emptyVariables;

private:
    static constexpr std::int32_t mostCommonChild = -1;
    // Where arrayBytes starts: ample for most trees, and only reserved until
    // written.
    static constexpr std::size_t firstArrayBytes = std::size_t(1) << 30;

    // The arrays of a tree, filled by its builders side by side: each claims
    // blocks of the arrays and makes its nodes there.
    struct Storage {
        // The vary nodes of nodes above depth D - 1.
        ClaimedArray<Child> entries;
        // The vary nodes of nodes at depth D - 1: their children's counts.
        ClaimedArray<std::uint8_t> counts8;
        ClaimedArray<std::uint16_t> counts16;
        ClaimedArray<std::uint32_t> counts32;
        // The leaf lists' record indices: 16 bits each when every record
        // index fits in 16 bits, else 32 (the other array stays empty).
        ClaimedArray<std::uint16_t> leafRecords16;
        ClaimedArray<std::uint32_t> leafRecords32;
    };
    // The arrays in the order of Storage, leaf lists as one.
    static constexpr int storageArrays = 5;

    // Builds the tree into `store`; throws ArrayFull when one of its arrays
    // has no room (the builders then stop at their next claim).
    void buildTree(int threads);
    mutable std::atomic<bool> arraysFull;

    struct Builder;
    struct ArrayFull;
    struct Query;
    friend struct Builder;

    bool usesLeafList(int count) const { return count < rMin; }

    // A node at depth D - 1 of fewer records than this keeps the indices of
    // its records, as a leaf list does, instead of its children's counts: a
    // few indices take far less room than a count per value of every later
    // variable, and its counts of one variable are read off that variable's
    // column as quickly as the counts themselves would be.
    static constexpr int listedCountLimit = 16;

    // A node at `depth` of fewer records than this keeps its records'
    // indices: a leaf list, or a small node at depth D - 1.
    int keepsRecordsBelow(int depth) const {
        return depth + 1 == depthLimit && rMin < listedCountLimit ? listedCountLimit : rMin;
    }
    // Whether a node of `count` records at `depth` keeps its records'
    // indices.
    bool keepsRecords(int count, int depth) const { return count < keepsRecordsBelow(depth); }

    // The position of the vary node of `variable` in a node whose vary nodes
    // start at `start`, made for first variable `first`.
    std::size_t varyStart(std::uint32_t start, int first, int variable) const {
        return start + (valueOffsets[static_cast<std::size_t>(variable)] -
                        valueOffsets[static_cast<std::size_t>(first)]);
    }

    // The count of every value of `variable` among the records of `node`
    // (made for first variable `first`, at depth `depth`, not a leaf list):
    // the stored children's counts, and the most common value's by
    // subtraction. Returns the most common value.
    int valueCounts(Child node, int first, int depth, int variable, std::int32_t *counts) const;

    void checkQuery(int m) const;

    // Dense counting: the table of q.members[i ..] over the records of
    // `node` (made for first variable `first`, at depth `depth`, not a leaf
    // list), into `cells`.
    void countNode(const Query &q, int i, Child node, int first, int depth, std::int32_t *cells) const;
    // The same for the last two members.
    void countLastTwo(const Query &q, int i, Child node, int first, int depth, std::int32_t *cells) const;
    void countLeafList(const Query &q, int i, Child node, std::int32_t *cells, std::int32_t *rest) const;

    // Table building (makeContab) below a node.
    ContingencyTableNode *makeContab(const int *vars, int m, Child node, int first, int depth) const;
    ContingencyTableNode *makeContabLeafList(const int *vars, int m, Child node) const;
    ContingencyTableNode *countRecords(const int *vars, int m, int *in, int *out, int count,
                                       int *counters) const;

    // Calls read(records) with the record indices from `start` on in the
    // array of leaf lists, 16 or 32 bits each.
    template <class Read> void readRecords(std::uint32_t start, Read &&read) const {
        if (narrowRecords) {
            read(store.leafRecords16.data() + start);
        } else {
            read(store.leafRecords32.data() + start);
        }
    }

    // Calls f(rows, columns) with the arrays of record values below, in the
    // width they are kept in: the one place where the 8-bit and 32-bit paths
    // part, each instantiating f for its value type. `Tree` is ADTree or
    // const ADTree.
    template <class Tree, class F> static void withValues(Tree &tree, F &&f) {
        if (tree.narrowValues) {
            f(tree.recordValues8, tree.columnValues8);
        } else {
            f(tree.recordValues32, tree.columnValues32);
        }
    }

    // The value index of `variable` in record `record`.
    int valueOf(std::size_t record, int variable) const {
        const std::size_t at = record * variableCount + static_cast<std::size_t>(variable);
        return narrowValues ? recordValues8[at] : recordValues32[at];
    }
    int cardinality(int variable) const { return cardinalities[static_cast<std::size_t>(variable)]; }

    // The value index of every field of every record, record by record (n
    // entries per record), for building the tree and counting leaf lists.
    // One byte per field when every variable has at most 256 values, else
    // four.
    datastructures::LargeVector<std::uint8_t> recordValues8;
    datastructures::LargeVector<std::int32_t> recordValues32;
    bool narrowValues;
    // Whether every record index fits in 16 bits.
    bool narrowRecords;
    // The same values variable by variable (recordCount entries per
    // variable): counting a leaf list by one variable reads one short column
    // instead of a line of every record.
    datastructures::LargeVector<std::uint8_t> columnValues8;
    datastructures::LargeVector<std::int32_t> columnValues32;
    std::size_t variableCount;
    std::vector<int> cardinalities;
    // valueOffsets[v]: the values of the variables below v; the vary node of
    // v starts that many entries after the vary node of variable 0 would.
    std::vector<std::size_t> valueOffsets;

    // Nodes at this depth keep only their count.
    int depthLimit;
    Storage store;
    Child root;
    bool built;
};

} // namespace scoring

#endif
