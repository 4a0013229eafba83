#ifndef BNSL_BESTSCORECALCULATORS_SPARSEPARENTTREE_H
#define BNSL_BESTSCORECALCULATORS_SPARSEPARENTTREE_H

#include <stack>
#include <vector>

#include <boost/unordered_set.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace bestscorecalculators {

// The parent sets already given a place in a tree.
typedef boost::unordered_set<varset> PlacedSets;

// A node of the prefix tree of parent sets: child v extends the node's set by
// v, a variable above every member. Every node knows the cheapest set of its
// subtree.
struct SparseTreeNode {
    SparseTreeNode() = default;
    SparseTreeNode(const SparseTreeNode &) = delete;
    SparseTreeNode &operator=(const SparseTreeNode &) = delete;
    // Deletes the subtree.
    ~SparseTreeNode();

    // Attaches, recursively, every stored extension of this node's set by
    // one larger variable whose cost is not exactly 0; records the placed
    // sets and returns the subtree's bound.
    float addChildren(scoring::ScoreMap *scores, int variableCount, PlacedSets &placed);

    // Number of nodes in the subtree, this one included.
    int getSize();

    // Prints this node at the given indentation, then its children.
    void print(int depth);

    varset parents;
    varset bestParents;
    float score = FLT_MAX;      // FLT_MAX for a node whose set is not stored
    float bound = FLT_MAX;      // lowest cost in the subtree
    int lastVariable = -1;      // highest member of parents, -1 when empty
    int maxChild = -1;          // highest variable with a child
    std::vector<SparseTreeNode *> children; // indexed by variable, null when absent
    std::vector<int> childVariables;        // variables with a child, ascending
};

// Heap order: the node of smallest bound comes out first.
struct CompareSparseTreeNodeStar {
    bool operator()(const SparseTreeNode *a, const SparseTreeNode *b) const {
        return a->bound > b->bound;
    }
};

// The stored set to place next: an unplaced set of the fewest members (the
// first in the map's order among equals), or the set of all variables when
// every stored set is placed.
varset getSmallestUnused(const PlacedSets &placed, scoring::ScoreMap *scores, int variableCount);

// The tree calculator. Answers candidate-set queries only; the position
// queries throw.
class SparseParentTree : public BestScoreCalculator {
public:
    SparseParentTree(int variable, int variableCount);
    ~SparseParentTree() override;
    SparseParentTree(const SparseParentTree &) = delete;
    SparseParentTree &operator=(const SparseParentTree &) = delete;

    float getScore(varset &candidates) override;
    float getScore(int index) override;
    varset *getParents(int index) override;
    // The winner of the last query; null when it found nothing (and before
    // the first query).
    varset *getParents() override;
    void initialize(const scoring::ScoreCache &cache) override;
    int size() override;
    void print() override;

    // Best-first form of the query; leaves bestParents alone.
    float getScoreBestFirst(const varset &candidates);

    SparseTreeNode *root = nullptr;
    varset bestParents;
    std::vector<SparseTreeNode *> openList;
    std::stack<SparseTreeNode *, std::vector<SparseTreeNode *> > openStack;
    SparseTreeNode *currentNode = nullptr;

private:
    // Whether the last query found a set.
    bool found = false;
};

} // namespace bestscorecalculators

#endif
