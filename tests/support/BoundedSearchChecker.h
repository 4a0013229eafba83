#ifndef BNSL_TESTS_SUPPORT_BOUNDEDSEARCHCHECKER_H
#define BNSL_TESTS_SUPPORT_BOUNDEDSEARCHCHECKER_H

// What the bounded layered search from the class yields when its estimate is
// the h-file bound (which is not a lower bound once features are marked),
// computed directly over the feature sets, written apart from the search.

#include <vector>

#include "support/SearchChecker.h"

namespace testsupport {

// The greedy bound UB: from the class, repeatedly the cheapest placeable
// feature (NCP of its cheapest stored parent set among the placed ones; the
// lowest index among equal costs), summed. +infinity when some step finds no
// placeable feature.
double greedyNcpBound(const ScoreProblem &p);

// The bounded search's answer: a set is kept when the cheapest way to it
// through kept sets, plus the h-file bound of the features outside it
// (r_C x (entry - 1) for every entry that is not -1; missing entries count as
// -1), stays below UB; the answer is the full set's cost when it is kept,
// else UB.
double boundedNcp(const ScoreProblem &p, const std::vector<int> &entries);

} // namespace testsupport

#endif
