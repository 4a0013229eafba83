/*
 * Keeps one variable's stored parent sets in a prefix tree. A node's set is its parent's set plus
 * one variable of higher index; each node stores its own cost (FLT_MAX for nodes made only to
 * reach a deeper set), the lowest cost in its subtree, and the set that has it. initialize grows
 * the tree from the empty set along ascending chains, then places each remaining set, fewest
 * members first, and pushes its subtree minimum up the path. getScore searches depth-first through
 * candidate variables only, pruning subtrees whose minimum cannot beat the best found;
 * getParents() returns the set of the last answer.
 */
#include "bestscorecalculators/SparseParentTree.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace bestscorecalculators {

namespace {

// Makes a node whose bound equals its own score, with an all-clear bestParents of n bits and n
// empty child slots indexed by the variable that extends the set.
SparseTreeNode *newNode(const varset &parents, float score, int lastVariable, int variableCount) {
    SparseTreeNode *node = new SparseTreeNode();
    node->parents = parents;
    node->score = score;
    node->bound = score;
    node->bestParents = varset(static_cast<varset::size_type>(variableCount));
    node->lastVariable = lastVariable;
    node->children.assign(static_cast<std::size_t>(variableCount), nullptr);
    return node;
}

// The member count that orders the sets to place (taken modulo 256).
std::uint8_t memberCount(const varset &set) { return static_cast<std::uint8_t>(set.count()); }

} // namespace

// ------------------------------------------------------------ SparseTreeNode

SparseTreeNode::~SparseTreeNode() {
    // Each node owns its children, so deleting the root frees the whole tree.
    for (SparseTreeNode *child : children) {
        delete child;
    }
}

// Resets the subtree minimum to the node's own cost, then adds each stored set made by adding one
// variable above lastVariable as a child and recurses into it. A child bound lower than the node's
// replaces it, together with its set, and every set reached is recorded in placed.
float SparseTreeNode::addChildren(scoring::ScoreMap *scores, int variableCount,
                                  PlacedSets &placed) {
    bound = score;
    bestParents = parents;
    placed.insert(parents);
    // Only variables above lastVariable are tried, so a set is reached only along the chain that
    // adds its members in ascending order, and only when every set on that chain is stored.
    for (int v = lastVariable + 1; v < variableCount; v++) {
        varset extended = parents;
        extended.set(static_cast<varset::size_type>(v));
        scoring::ScoreMap::const_iterator it = scores->find(extended);
        // A set of cost exactly 0 is left to the insertion loop of initialize.
        if (it == scores->end() || it->second == 0.0f) {
            continue;
        }
        SparseTreeNode *child = newNode(extended, it->second, v, variableCount);
        children[static_cast<std::size_t>(v)] = child;
        maxChild = v;
        // v rises through the loop, so childVariables comes out ascending.
        childVariables.push_back(v);
        float childBound = child->addChildren(scores, variableCount, placed);
        if (childBound < bound) {
            bound = childBound;
            bestParents = child->bestParents;
        }
    }
    return bound;
}

// Counts path-only nodes too, so the result can exceed the number of stored sets.
int SparseTreeNode::getSize() {
    int size = 1;
    for (SparseTreeNode *child : children) {
        if (child != nullptr) {
            size += child->getSize();
        }
    }
    return size;
}

void SparseTreeNode::print(int depth) {
    for (int i = 0; i < depth; i++) {
        printf("\t");
    }
    printf("{");
    for (varset::size_type v = parents.find_first(); v != varset::npos && v < 64;
         v = parents.find_next(v)) {
        printf("%d, ", static_cast<int>(v));
    }
    printf("}");
    printf(": score: %f, bound: %f\n", score, bound);
    for (SparseTreeNode *child : children) {
        if (child != nullptr) {
            child->print(depth + 1);
        }
    }
}

// Returns an unplaced stored set with the fewest members, or all n variables set when every stored
// set is placed. The test is strict, so among ties the first in map order wins.
varset getSmallestUnused(const PlacedSets &placed, scoring::ScoreMap *scores, int variableCount) {
    varset answer(static_cast<varset::size_type>(variableCount));
    answer.set();
    int minimum = INT_MAX;
    for (const scoring::ScoreMap::value_type &entry : *scores) {
        std::uint8_t count = memberCount(entry.first);
        if (count < minimum && placed.find(entry.first) == placed.end()) {
            answer = entry.first;
            minimum = count;
        }
    }
    return answer;
}

// ---------------------------------------------------------- SparseParentTree

SparseParentTree::SparseParentTree(int variable, int variableCount) {
    this->variable = variable;
    this->variableCount = variableCount;
}

SparseParentTree::~SparseParentTree() { delete root; }

void SparseParentTree::initialize(const scoring::ScoreCache &cache) {
    scoring::ScoreMap *scores = cache.scoreMaps[variable];
    const int n = variableCount;
    PlacedSets placed;

    varset empty(static_cast<varset::size_type>(n));
    // A map without the empty set ends here with the map's out-of-range error.
    float emptyScore = scores->at(empty);
    delete root;
    root = newNode(empty, emptyScore, -1, n);
    // Places every set reachable from the empty set by an ascending chain of stored sets; the loop
    // below places the rest.
    root->addChildren(scores, n, placed);

    // The stored sets in the order getSmallestUnused would give them: fewest
    // members first, ties in the map's order. `placed` only grows, so one
    // pass that skips the sets placed so far meets each next set in turn,
    // without scanning the whole map again for every set.
    std::vector<std::pair<std::uint8_t, const varset *> > order;
    order.reserve(scores->size());
    for (const scoring::ScoreMap::value_type &entry : *scores) {
        order.emplace_back(memberCount(entry.first), &entry.first);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const std::pair<std::uint8_t, const varset *> &a,
                        const std::pair<std::uint8_t, const varset *> &b) { return a.first < b.first; });

    varset all(static_cast<varset::size_type>(n));
    all.set();
    std::vector<SparseTreeNode *> path;
    for (const std::pair<std::uint8_t, const varset *> &entry : order) {
        const varset &next = *entry.second;
        // Skips sets placed by an earlier addChildren, including those under a set placed in this
        // loop.
        if (placed.count(next) != 0) {
            continue;
        }
        // The set of all variables ends the placing, as it does when
        // getSmallestUnused gives it.
        if (next == all) {
            break;
        }
        // Walk to the set's place, making path-only nodes where needed.
        path.clear();
        // Worked: stored {} 5, {1} 3, {0,1} 2. The first pass reaches {1} but not {0,1}, because
        // {0} is not stored. Here m = 0 makes a path-only node {0} of cost FLT_MAX under the root,
        // and m = 1 makes {0,1}; path is then [root, {0}].
        SparseTreeNode *node = root;
        varset prefix(static_cast<varset::size_type>(n));
        for (varset::size_type m = next.find_first(); m != varset::npos; m = next.find_next(m)) {
            path.push_back(node);
            prefix.set(m);
            SparseTreeNode *&slot = node->children[m];
            if (slot == nullptr) {
                slot = newNode(prefix, FLT_MAX, static_cast<int>(m), n);
                if (node->maxChild < static_cast<int>(m)) {
                    node->maxChild = static_cast<int>(m);
                }
                node->childVariables.push_back(static_cast<int>(m));
                // Kept sorted so that getScore can stop at the first variable above the highest
                // candidate.
                std::sort(node->childVariables.begin(), node->childVariables.end());
            }
            node = slot;
        }
        // The cost is set before addChildren, which starts the bound from it.
        node->score = scores->at(next);
        node->addChildren(scores, n, placed);
        // path holds every ancestor from the root down, so afterwards none of them has a bound
        // above the new subtree's. In the example, the root (bound 3 from {1}) and {0} both get
        // bound 2 with set {0,1}.
        for (SparseTreeNode *above : path) {
            if (above->bound > node->bound) {
                above->bound = node->bound;
                above->bestParents = node->bestParents;
            }
        }
    }
}

// Every pushed node's set lies inside the candidates: the root's set is empty, and a child is
// pushed only when its added variable is a candidate. Path-only nodes cost FLT_MAX, so they never
// improve best.
float SparseParentTree::getScore(varset &candidates) {
    while (!openStack.empty()) {
        openStack.pop();
    }
    int highest = -1;
    // highest is the largest candidate index, or -1 when there is none, in which case no child is
    // followed.
    for (varset::size_type v = candidates.size(); v-- > 0;) {
        if (candidates[v]) {
            highest = static_cast<int>(v);
            break;
        }
    }

    found = false;
    float best = FLT_MAX;
    openStack.push(root);
    while (!openStack.empty()) {
        currentNode = openStack.top();
        openStack.pop();
        if (currentNode->score < best) {
            best = currentNode->score;
            bestParents = currentNode->parents;
            found = true;
        }
        // Nothing in this subtree can beat best.
        if (currentNode->bound >= best) {
            continue;
        }
        if (currentNode->bestParents.is_subset_of(candidates)) {
            // The cheapest set of the whole subtree fits.
            best = currentNode->bound;
            bestParents = currentNode->bestParents;
            found = true;
            continue;
        }
        // In the example with candidates {1}: the root gives best 5 and its bound 2 is lower, but
        // {0,1} does not fit. Child 0 is not a candidate, so only child 1 is pushed; it gives 3,
        // and its bound of 3 ends the search at 3.
        for (int v : currentNode->childVariables) {
            if (v > highest) {
                break;
            }
            if (candidates[static_cast<varset::size_type>(v)]) {
                openStack.push(currentNode->children[static_cast<std::size_t>(v)]);
            }
        }
    }
    return best;
}

// Asks the same question using a heap ordered by CompareSparseTreeNodeStar. A child is queued only
// when its whole set is inside the candidates, and the search stops at the first popped node whose
// bound does not beat best. It sets neither found nor bestParents, so getParents() still reports
// the last getScore(candidates).
float SparseParentTree::getScoreBestFirst(const varset &candidates) {
    CompareSparseTreeNodeStar order;
    openList.clear();
    openList.push_back(root);
    float best = FLT_MAX;
    while (!openList.empty()) {
        std::pop_heap(openList.begin(), openList.end(), order);
        currentNode = openList.back();
        openList.pop_back();
        best = std::min(best, currentNode->score);
        if (currentNode->bound >= best) {
            break;
        }
        for (int v : currentNode->childVariables) {
            SparseTreeNode *child = currentNode->children[static_cast<std::size_t>(v)];
            if (child->parents.is_subset_of(candidates)) {
                openList.push_back(child);
                std::push_heap(openList.begin(), openList.end(), order);
            }
        }
    }
    return best;
}

float SparseParentTree::getScore(int) {
    throw std::runtime_error("Sparse parent trees do not support retrieving scores by index.");
}

varset *SparseParentTree::getParents(int) {
    throw std::runtime_error("Sparse parent lists do not support retrieving parents by index.");
}

// Null when the last query found nothing, and before any query.
varset *SparseParentTree::getParents() { return found ? &bestParents : nullptr; }

int SparseParentTree::size() {
    // Zero while there is no root.
    if (root == nullptr) {
        return 0;
    }
    return root->getSize();
}

void SparseParentTree::print() {
    printf("Sparse Parent Tree, variable: %d\n", variable);
    if (root != nullptr) {
        root->print(1);
    }
}

} // namespace bestscorecalculators
