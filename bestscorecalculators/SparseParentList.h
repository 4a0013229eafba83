#ifndef BNSL_BESTSCORECALCULATORS_SPARSEPARENTLIST_H
#define BNSL_BESTSCORECALCULATORS_SPARSEPARENTLIST_H

#include <utility>
#include <vector>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace bestscorecalculators {

// Ascending cost (strictly less; false when either cost is not a number).
bool cmp(const std::pair<varset, float> &a, const std::pair<varset, float> &b);

// The parent sets and costs of one score map in ascending cost. The list and
// the bitwise calculators both take their order from here, so a position
// means the same parent set in both.
void sortParentSets(const scoring::ScoreMap &map, std::vector<varset> &parents,
                    std::vector<float> &scores);

// The list calculator: scans the parent sets in ascending cost and takes the
// first one inside the candidates.
class SparseParentList : public BestScoreCalculator {
public:
    SparseParentList(int variable, int variableCount);

    float getScore(varset &candidates) override;
    float getScore(int index) override;
    varset *getParents(int index) override;
    varset *getParents() override;
    void initialize(const scoring::ScoreCache &cache) override;
    int size() override;
    void print() override;

    // Position of the set chosen by the last query; size() when it found
    // nothing, -1 before the first query.
    int bestIndex = -1;
    std::vector<varset> parents;
    std::vector<float> scores;
};

} // namespace bestscorecalculators

#endif
