#ifndef BNSL_TESTS_SUPPORT_SWEEPCHECKER_H
#define BNSL_TESTS_SUPPORT_SWEEPCHECKER_H

// What the unbounded layered searches (layersweep, rootedsweep) report,
// computed by dynamic programming over variable sets, written apart from the
// search code.
//
// The searches read every layer in ascending set order (a set read as a
// binary number in which variable i weighs 2^i) and keep, for every set, the
// first way found among the cheapest. Of two cheapest ways to a set, the one
// whose predecessor comes first in set order wins: the one that places the
// higher variable last. Over whole orders: among the orders of least NCP, the
// reported one is the one whose reverse is lexicographically greatest.

#include <vector>

#include "support/SearchChecker.h"

namespace testsupport {

struct SweepResult {
    // Least NCP; +infinity when no order places every variable with a stored
    // parent set among the variables before it.
    double value;
    // The reported order of the placed variables (the start set excluded).
    std::vector<int> order;
    // Every variable's cheapest stored parent set among those placed before
    // it in that order (the class, when it starts the order: empty).
    std::vector<Set> parents;
    // Per layer, the number of sets the search reaches: the start set plus i
    // variables, for every layer the search expands.
    std::vector<int> layerSizes;
    // All sets reached, the start set included.
    int reachable;
};

// fromClass: the orders that start with the class (rootedsweep); otherwise
// the orders of all variables, the class included (layersweep).
SweepResult sweepNcp(const ScoreProblem &p, bool fromClass);

} // namespace testsupport

#endif
