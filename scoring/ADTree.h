#ifndef BNSL_SCORING_ADTREE_H
#define BNSL_SCORING_ADTREE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"

namespace scoring {

struct VaryNode;

// A list of a fixed number of node pointers, all null at first; it deletes
// its own storage, not the nodes. Smaller than a std::vector, which counts in
// a tree of many millions of nodes.
template <class Node> class NodeList {
public:
    explicit NodeList(int size)
        : items(size > 0 ? new Node *[static_cast<std::size_t>(size)]() : nullptr),
          length(size > 0 ? size : 0) {}
    ~NodeList() { delete[] items; }
    NodeList(const NodeList &) = delete;
    NodeList &operator=(const NodeList &) = delete;

    std::size_t size() const { return static_cast<std::size_t>(length); }
    bool empty() const { return length == 0; }
    Node *&operator[](std::size_t i) { return items[i]; }
    Node *operator[](std::size_t i) const { return items[i]; }
    Node *const *begin() const { return items; }
    Node *const *end() const { return items + length; }

private:
    Node **items;
    int length;
};

// An ascending list of record indices, for the leaf list of an AD-tree node.
// Most nodes of a tree keep a leaf list, so a short list (up to localCapacity
// indices: every leaf list under the default rMin of 5) is held inside the
// object itself; a longer one is allocated.
class RecordList {
public:
    RecordList() : length(0), local() {}
    ~RecordList() { release(); }
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;

    // Replaces the list by the indices [first, last).
    void assign(const int *first, const int *last);

    std::size_t size() const { return static_cast<std::size_t>(length); }
    bool empty() const { return length == 0; }
    const int *begin() const { return length <= localCapacity ? local : allocated(); }
    const int *end() const { return begin() + length; }
    int operator[](std::size_t i) const { return begin()[i]; }

private:
    static constexpr int localCapacity = 4;

    // A longer list keeps the address of its allocation in the first bytes
    // of `local`.
    int *allocated() const {
        int *list;
        std::memcpy(&list, local, sizeof list);
        return list;
    }
    void release();

    int length;
    int local[localCapacity];
    static_assert(sizeof(int *) <= sizeof(local), "an allocated list keeps its address locally");
};

// A node of the AD-tree: the records that agree on the values chosen along
// the path from the root. A node of fewer than rMin records keeps the indices
// of its records themselves (leafList) instead of vary nodes.
struct ADNode {
    // A node whose first variable leaves `varyCount` variables to vary.
    ADNode(int varyCount, int count);
    ~ADNode();
    ADNode(const ADNode &) = delete;
    ADNode &operator=(const ADNode &) = delete;

    // Entry i is the vary node of variable (first variable + i). A leaf-list
    // node has no entries (it never varies a variable).
    NodeList<VaryNode> vary;
    int count;
    // The indices of the node's records, ascending, when count < rMin; else
    // empty. At most rMin - 1 indices rather than a set of one bit per record
    // of the data set: most nodes of a tree keep a leaf list.
    RecordList leafList;
};

// The split of an AD-tree node by the values of one variable. The branch of
// the most common value is not stored: its counts are rebuilt at query time.
struct VaryNode {
    explicit VaryNode(int valueCount);
    ~VaryNode();
    VaryNode(const VaryNode &) = delete;
    VaryNode &operator=(const VaryNode &) = delete;

    // One entry per value; null for the most common value and for values
    // without records.
    NodeList<ADNode> children;
    // Most common value (the lowest value index among equal counts).
    int mcv;
};

// A contingency table: one level per queried variable in ascending index
// order, children indexed by value index, record counts at the leaves. A null
// child means no record has that combination; a present leaf may count 0.
struct ContingencyTableNode {
    // A leaf holding `count`.
    explicit ContingencyTableNode(int count);
    // An inner node with `valueCount` null children.
    ContingencyTableNode(int valueCount, bool inner);
    ~ContingencyTableNode();
    ContingencyTableNode(const ContingencyTableNode &) = delete;
    ContingencyTableNode &operator=(const ContingencyTableNode &) = delete;

    bool isLeaf() const { return children.empty(); }

    // Subtracts the counts of `other`, a table over the same variables, from
    // this one, cell by cell, where both tables have the cell.
    void subtract(const ContingencyTableNode *other);

    // Number of leaves in the subtree (1 for a leaf), zero-count leaves too.
    int leafCount;
    std::vector<ContingencyTableNode *> children;
    // Record count; meaningful at leaves only.
    int count;
};

// All-dimensions tree of cached sufficient statistics over the records of a
// data file. Built once, then queried concurrently (makeContab only reads the
// tree; its work space is per thread).
class ADTree {
public:
    explicit ADTree(int rMin);
    ~ADTree();
    ADTree(const ADTree &) = delete;
    ADTree &operator=(const ADTree &) = delete;

    // Takes the network (a copy sharing its Variables), the record count and
    // the per-(variable, value) record sets.
    void initialize(datastructures::BayesianNetwork &network, datastructures::RecordFile &recordFile);

    // Builds the tree over all records.
    void createTree();

    // The contingency table of `variables` (a set of n bits); the caller
    // deletes it.
    ContingencyTableNode *makeContab(varset variables) const;

    const ADNode *getRoot() const { return root; }

    std::vector<std::vector<varset> > consistentRecords;
    datastructures::BayesianNetwork network;
    int recordCount;
    int rMin;
    ADNode *root;
    varset emptyVariables;

private:
    // The tree is built from lists of record indices held in one growing
    // stack of ints: a node's records are the `count` entries from `offset`
    // on. The lists are ascending, so leaf lists come out sorted.
    ADNode *makeADTree(int first, std::vector<int> &stack, std::size_t offset, int count);
    VaryNode *makeVaryNode(int variable, std::vector<int> &stack, std::size_t offset, int count);

    bool usesLeafList(const ADNode *node) const { return node->count < rMin; }

    // Per-thread work space of a query.
    struct QuerySpace;

    // The table of the variables vars[0 .. m-1] (ascending) over the records
    // of `node`, a node made for first variable previous + 1.
    ContingencyTableNode *makeContab(const int *vars, int m, const ADNode *node, int previous,
                                     QuerySpace &space) const;

    // The table of the variables vars[0 .. m-1] over the records of a leaf
    // list.
    ContingencyTableNode *makeContabLeafList(const int *vars, int m, const ADNode *node,
                                             QuerySpace &space) const;

    // Counts the `count` records whose indices are in[0 .. count-1] by the
    // values of vars[0 .. m-1]. Reorders them through out[0 .. count-1];
    // `counters` holds one int per value of every variable of vars.
    ContingencyTableNode *countRecords(const int *vars, int m, int *in, int *out, int count,
                                       int *counters) const;

    // The value index of `variable` in record `record`.
    int valueOf(int record, int variable) const {
        const std::size_t at = static_cast<std::size_t>(record) * variableCount +
                               static_cast<std::size_t>(variable);
        return narrowValues ? recordValues8[at] : recordValues32[at];
    }

    // The value index of every field of every record, record by record (n
    // entries per record), for splitting and counting short lists of
    // records. One byte per field when every variable has at most 256
    // values, else four.
    std::vector<std::uint8_t> recordValues8;
    std::vector<std::int32_t> recordValues32;
    bool narrowValues;
    std::size_t variableCount;
};

} // namespace scoring

#endif
