#ifndef BNSL_BESTSCORECALCULATORS_SPARSEPARENTBITWISE_H
#define BNSL_BESTSCORECALCULATORS_SPARSEPARENTBITWISE_H

#include <vector>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace bestscorecalculators {

// The bitwise calculator: the parent sets in ascending cost (the list
// calculator's order) and, per variable, a mask over their positions. A query
// ANDs the masks of the variables missing from the candidates and takes the
// lowest surviving position.
class SparseParentBitwise : public BestScoreCalculator {
public:
    SparseParentBitwise(int variable, int variableCount);

    float getScore(varset &candidates) override;
    float getScore(int index) override;
    varset *getParents(int index) override;
    varset *getParents() override;
    void initialize(const scoring::ScoreCache &cache) override;
    int size() override;
    void print() override;

    // Position of the set chosen by the last query; -1 when it found nothing
    // (and before the first query).
    int bestIndex = -1;
    std::vector<varset> parents;
    std::vector<float> scores;
    // One mask per variable v of the cache, each of size() bits: bit k is set
    // exactly when parent set k does not contain v. Read directly by the
    // depth-first searches.
    std::vector<boost::dynamic_bitset<> > exclusionMasks;
    // After a query, bit k is set exactly when parent set k lies inside that
    // query's candidates; all bits set after initialize.
    boost::dynamic_bitset<> usable;
};

} // namespace bestscorecalculators

#endif
