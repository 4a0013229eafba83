#ifndef BNSL_BESTSCORECALCULATORS_BESTSCORECALCULATOR_H
#define BNSL_BESTSCORECALCULATORS_BESTSCORECALCULATOR_H

#include <cfloat>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "scoring/ScoreCache.h"

namespace bestscorecalculators {

// Answers, for one variable, which stored parent set is cheapest among those
// inside a candidate set.
class BestScoreCalculator {
public:
    virtual ~BestScoreCalculator() {}

    // Lowest cost among the stored parent sets that are subsets of the
    // candidates (n bits), or FLT_MAX when none is. Remembers the winner.
    virtual float getScore(varset &candidates) = 0;

    // Cost of the stored set at a position of the ascending-cost order; 0.0
    // for a negative position, FLT_MAX at or past size(). The tree calculator
    // keeps no positions and throws.
    virtual float getScore(int index) = 0;

    // The stored set at a position; null for a negative position and at or
    // past size(). The tree calculator throws.
    virtual varset *getParents(int index) = 0;

    // The set chosen by the last getScore(candidates); null when that query
    // found nothing (and before the first query).
    virtual varset *getParents() = 0;

    virtual void initialize(const scoring::ScoreCache &cache) = 0;
    virtual int size() = 0;
    virtual void print() = 0;

    int variableCount = 0;
    int variable = 0;
};

} // namespace bestscorecalculators

#endif
