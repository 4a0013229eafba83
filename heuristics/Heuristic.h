#ifndef BNSL_HEURISTICS_HEURISTIC_H
#define BNSL_HEURISTICS_HEURISTIC_H

#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace heuristics {

// An admissible estimate of the cost still to come for a set of placed
// variables.
class Heuristic {
public:
    virtual ~Heuristic() {}

    // The estimate for the placed set U (n bits). Sets `complete` when the
    // value is known to be exact; never clears it.
    virtual float h(const varset &U, bool &complete) = 0;

    // Builds the database from the calculators (element i for variable i).
    virtual void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) = 0;
    virtual int size() = 0;
    virtual void print() = 0;
    virtual void printStatistics() = 0;
};

} // namespace heuristics

#endif
