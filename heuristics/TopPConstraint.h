#ifndef BNSL_HEURISTICS_TOPPCONSTRAINT_H
#define BNSL_HEURISTICS_TOPPCONSTRAINT_H

#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace heuristics {

// The number of members of the largest component; 0 for an empty list.
int getMaxScc(std::vector<std::vector<int> > &sccs);

// Admits parent sets into a parent graph in order of increasing cost (each
// variable starting with its best set) for as long as the graph's largest
// strongly connected component holds at most p variables.
class TopPConstraint {
public:
    // Prints "inCount: <number of admitted sets>" and returns one set per
    // variable, of as many bits as the variable's calculator stores parent
    // sets, none of them set.
    std::vector<varset> findParentSets(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                                       int p);
};

} // namespace heuristics

#endif
