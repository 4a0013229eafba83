#ifndef BNSL_SCORING_TABLEWALK_H
#define BNSL_SCORING_TABLEWALK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/ADTree.h"

namespace scoring {

// Depth-first walk over the leaves of a contingency table of a variable and
// its parents, giving every leaf's count together with the key of the leaf's
// parent configuration.
//
// Leaves of count 0 are passed over. Which cells without records a table
// holds depends on the shape of the AD-tree (its rMin), and each of them adds
// exactly 0 to every score (n ln n of 0 is 0, lgamma(a) - lgamma(a) is 0, a
// configuration without records has regret 1); visiting them would only add
// rounding steps and map entries that change with rMin, and scores must not.
//
// The key is the configuration index: for parents p1 < ... < pm with value
// indices k1 .. km and cardinalities r1 .. rm, k1 + r1 (k2 + r2 (k3 + ...)),
// the lowest-index parent varying fastest; the child never contributes. When
// the number of configurations (the product of the parents' cardinalities)
// does not fit in 64 bits, that index would wrap around and let different
// configurations collide; the walk then numbers the configurations by their
// tuple of value indices instead (0, 1, 2, ... in order of first visit), which
// keeps every configuration apart.
class TableWalk {
public:
    // `variables` holds the parents and the child.
    TableWalk(const datastructures::BayesianNetwork &network, const varset &variables, int child)
        : childDepth(variables.size()), byTuple(false) {
        std::uint64_t product = 1;
        for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
            const int variable = static_cast<int>(v);
            const std::uint64_t r = static_cast<std::uint64_t>(network.getCardinality(variable));
            if (variable == child) {
                childDepth = members.size();
            }
            members.push_back(variable);
            cardinalities.push_back(r);
            if (variable != child && __builtin_mul_overflow(product, r, &product)) {
                byTuple = true;
            }
        }
        if (byTuple) {
            path.assign(members.size(), -1);
        }
    }

    // Calls visit(count, key) for every leaf of `table` with a count above 0,
    // children in ascending value order, null children skipped.
    template <class Visit> void run(const ContingencyTableNode *table, Visit &&visit) {
        walk(table, 0, 0, 1, visit);
    }

private:
    template <class Visit>
    void walk(const ContingencyTableNode *node, std::size_t depth, std::uint64_t index,
              std::uint64_t stride, Visit &visit) {
        if (node->isLeaf()) {
            if (node->count == 0) {
                return;
            }
            if (byTuple) {
                index = ids.emplace(path, static_cast<std::uint64_t>(ids.size())).first->second;
            }
            visit(node->count, index);
            return;
        }
        const bool isChild = depth == childDepth;
        for (std::size_t k = 0; k < node->children.size(); k++) {
            const ContingencyTableNode *child = node->children[k];
            if (child == nullptr) {
                continue;
            }
            if (isChild) {
                walk(child, depth + 1, index, stride, visit);
            } else if (byTuple) {
                path[depth] = static_cast<int>(k);
                walk(child, depth + 1, 0, 1, visit);
            } else {
                walk(child, depth + 1, index + k * stride, stride * cardinalities[depth], visit);
            }
        }
    }

    std::vector<int> members;
    std::vector<std::uint64_t> cardinalities;
    // Position of the child among the members.
    std::size_t childDepth;
    bool byTuple;
    std::vector<int> path;
    std::map<std::vector<int>, std::uint64_t> ids;
};

} // namespace scoring

#endif
