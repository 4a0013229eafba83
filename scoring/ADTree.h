#ifndef BNSL_SCORING_ADTREE_H
#define BNSL_SCORING_ADTREE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"

namespace scoring {

struct VaryNode;

// A node of the AD-tree: the records that agree on the values chosen along
// the path from the root. A node of fewer than rMin records keeps the records
// themselves (leafList) instead of vary nodes.
struct ADNode {
    // A node whose first variable leaves `varyCount` variables to vary.
    ADNode(int varyCount, int count);
    ~ADNode();
    ADNode(const ADNode &) = delete;
    ADNode &operator=(const ADNode &) = delete;

    // Entry i is the vary node of variable (first variable + i); all null in
    // a leaf-list node.
    std::vector<VaryNode *> vary;
    int count;
    // The node's records when count < rMin, else a set of zero bits.
    varset leafList;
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
    std::vector<ADNode *> children;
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

    int getRecordCount() const { return recordCount; }
    int getRMin() const { return rMin; }
    const ADNode *getRoot() const { return root; }

    std::vector<std::vector<varset> > consistentRecords;
    datastructures::BayesianNetwork network;
    int recordCount;
    int rMin;
    ADNode *root;
    varset emptyVariables;

private:
    typedef std::uint64_t Word;

    ADNode *makeADTree(int first, const varset &records);
    VaryNode *makeVaryNode(int variable, const varset &records);

    bool usesLeafList(const ADNode *node) const { return node->count < rMin; }

    // The table of the variables vars[0 .. m-1] (ascending) over the records
    // of `node`, a node made for first variable previous + 1.
    ContingencyTableNode *makeContab(const int *vars, int m, const ADNode *node, int previous,
                                     Word *scratch) const;

    // The table of the variables vars[0 .. m-1] over the records of a leaf
    // list.
    ContingencyTableNode *makeContabLeafList(const int *vars, int m, const ADNode *node,
                                             Word *scratch) const;

    // Counts the records in words [lo, hi) of `records` (holding `count`
    // records) by the values of vars[0 .. m-1]; `scratch` gives one buffer
    // of wordCount words per level.
    ContingencyTableNode *countRecords(const int *vars, int m, const Word *records, std::size_t lo,
                                       std::size_t hi, int count, Word *scratch) const;

    const Word *valueWords(int variable, int value) const {
        return consistentWords.data() + (valueOffset[variable] + value) * wordCount;
    }

    // The record sets of consistentRecords as plain 64-bit words, one row of
    // wordCount words per (variable, value), for the counting loops.
    std::vector<Word> consistentWords;
    std::vector<std::size_t> valueOffset;
    std::size_t wordCount;
};

} // namespace scoring

#endif
