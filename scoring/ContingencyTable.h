#ifndef BNSL_SCORING_CONTINGENCYTABLE_H
#define BNSL_SCORING_CONTINGENCYTABLE_H

#include <vector>

namespace scoring {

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

} // namespace scoring

#endif
