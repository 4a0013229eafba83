/*
 * Answers best-parent-set queries with bit operations over the parent sets held in ascending cost.
 * initialize sorts the sets and builds one mask per variable. getScore narrows `usable` to the
 * sets inside the candidates, and its first survivor is the cheapest.
 */
#include "bestscorecalculators/SparseParentBitwise.h"

#include <cstdio>

#include "bestscorecalculators/SparseParentList.h"

namespace bestscorecalculators {

SparseParentBitwise::SparseParentBitwise(int variable, int variableCount) {
    this->variable = variable;
    this->variableCount = variableCount;
}

void SparseParentBitwise::initialize(const scoring::ScoreCache &cache) {
    sortParentSets(*cache.scoreMaps[variable], parents, scores);
    const std::size_t count = parents.size();
    const int n = cache.variableCount;
    exclusionMasks.assign(static_cast<std::size_t>(n), boost::dynamic_bitset<>(count));
    for (std::size_t k = 0; k < count; k++) {
        const varset &set = parents[k];
        for (varset::size_type v = set.find_first(); v != varset::npos; v = set.find_next(v)) {
            // Members at index n or above get no mask, so queries never exclude a set because of
            // them.
            if (v < static_cast<varset::size_type>(n)) {
                exclusionMasks[v].set(k);
            }
        }
    }
    // Each mask first marks the sets that contain v; flipping it marks the sets that leave v out,
    // which is what queries AND in.
    for (boost::dynamic_bitset<> &mask : exclusionMasks) {
        mask.flip();
    }
    usable.resize(count);
    usable.set();
}

float SparseParentBitwise::getScore(varset &candidates) {
    usable.set();
    const std::size_t n = exclusionMasks.size();
    for (std::size_t v = 0; v < n; v++) {
        // Worked: with sets [{1} cost 3, {} cost 5] and candidates lacking 1, variable 1's mask
        // keeps only position 1, so the answer is 5.
        if (!candidates[v]) {
            usable &= exclusionMasks[v];
        }
    }
    boost::dynamic_bitset<>::size_type first = usable.find_first();
    // No stored sets, or none inside the candidates, gives FLT_MAX.
    if (first == boost::dynamic_bitset<>::npos) {
        bestIndex = -1;
        return FLT_MAX;
    }
    bestIndex = static_cast<int>(first);
    return scores[first];
}

float SparseParentBitwise::getScore(int index) {
    if (index < 0) {
        return 0.0f;
    }
    if (index >= size()) {
        return FLT_MAX;
    }
    return scores[index];
}

varset *SparseParentBitwise::getParents(int index) {
    if (index < 0 || index >= size()) {
        return nullptr;
    }
    return &parents[index];
}

varset *SparseParentBitwise::getParents() { return getParents(bestIndex); }

int SparseParentBitwise::size() { return static_cast<int>(parents.size()); }

void SparseParentBitwise::print() {
    printf("Sparse Parent Bitwise, variable: %d, size: %d\n", variable, size());
}

} // namespace bestscorecalculators
