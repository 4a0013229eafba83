/*
 * Holds one variable's parent sets in ascending cost, as sortParentSets gives them to this and the
 * bitwise calculator. A query is a linear scan for the first set inside the candidates, and the
 * index where the scan stops serves both getScore and getParents.
 */
#include "bestscorecalculators/SparseParentList.h"

#include <algorithm>
#include <cstdio>

namespace bestscorecalculators {

bool cmp(const std::pair<varset, float> &a, const std::pair<varset, float> &b) {
    return a.second < b.second;
}

void sortParentSets(const scoring::ScoreMap &map, std::vector<varset> &parents,
                    std::vector<float> &scores) {
    // An empty map leaves both vectors unchanged.
    if (map.empty()) {
        return;
    }
    // The pairs are copied out of the map so they can be sorted by cost; std::sort keeps no
    // particular order among equal costs.
    std::vector<std::pair<varset, float> > pairs(map.begin(), map.end());
    std::sort(pairs.begin(), pairs.end(), cmp);
    // Appends, so any sets already in the vectors stay ahead of these.
    parents.reserve(parents.size() + pairs.size());
    scores.reserve(scores.size() + pairs.size());
    for (const std::pair<varset, float> &p : pairs) {
        parents.push_back(p.first);
        scores.push_back(p.second);
    }
}

SparseParentList::SparseParentList(int variable, int variableCount) {
    this->variable = variable;
    this->variableCount = variableCount;
}

void SparseParentList::initialize(const scoring::ScoreCache &cache) {
    sortParentSets(*cache.scoreMaps[variable], parents, scores);
}

float SparseParentList::getScore(varset &candidates) {
    bestIndex = 0;
    const int count = static_cast<int>(scores.size());
    // The sets are in ascending cost, so the first subset found is a cheapest one; at worst every
    // set is tested.
    while (bestIndex < count && !parents[bestIndex].is_subset_of(candidates)) {
        bestIndex++;
    }
    // bestIndex stays at count, so getParents() then gives null through its range check.
    if (bestIndex == count) {
        return FLT_MAX;
    }
    return scores[bestIndex];
}

float SparseParentList::getScore(int index) {
    if (index < 0) {
        return 0.0f;
    }
    if (index >= size()) {
        return FLT_MAX;
    }
    return scores[index];
}

varset *SparseParentList::getParents(int index) {
    if (index < 0 || index >= size()) {
        return nullptr;
    }
    return &parents[index];
}

varset *SparseParentList::getParents() { return getParents(bestIndex); }

int SparseParentList::size() { return static_cast<int>(parents.size()); }

void SparseParentList::print() {
    printf("Sparse Parent Bitwise, variable: %d, size: %d\n", variable, size());
}

} // namespace bestscorecalculators
