// The checker itself, on problems small enough to enumerate every order.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/SearchChecker.h"

using namespace testsupport;

namespace {

// Every order of the features after the class, scored directly.
void enumerate(const ScoreProblem &p, double &bestNcp, double &bestCost) {
    // The feature list starts sorted, so next_permutation visits every order of features 0..n-2
    // exactly once, (n-1)! in all, before it returns false.
    std::vector<int> features;
    for (int v = 0; v < p.n - 1; v++) {
        features.push_back(v);
    }
    // Both results stay infinite when no order is feasible, which is what the checker must also
    // report.
    bestNcp = bestCost = std::numeric_limits<double>::infinity();
    do {
        Set placed(p.n);
        // Variable n-1 is the class and is placed first, so it can be a parent of every feature.
        placed.set(p.n - 1);
        double ncp = 0, cost = 0;
        bool feasible = true;
        for (int v : features) {
            Set parents;
            float c;
            // A feature with no allowed parent set among the variables already placed makes this
            // order infeasible, and its partial sums are dropped.
            if (!cheapestParents(p, v, placed, parents, c)) {
                feasible = false;
                break;
            }
            ncp += classParameters(p, v, parents);
            cost += c;
            placed.set(v);
        }
        if (feasible) {
            // The two minima are taken separately and may come from different orders, since each
            // checker objective is optimised on its own.
            bestNcp = std::min(bestNcp, ncp);
            bestCost = std::min(bestCost, cost);
        }
    } while (std::next_permutation(features.begin(), features.end()));
}

} // namespace

TEST(SearchChecker, AgreesWithEnumerationOfAllOrders) {
    for (std::uint32_t seed = 1; seed <= 40; seed++) {
        FixtureOptions options;
        // n runs from 2 to 6, so there are at most 5 features and 120 orders. Seeds divisible by 3
        // do not force the empty set to be allowed, so some problems have no feasible order.
        options.n = 2 + static_cast<int>(seed % 5);
        options.emptySetAlways = seed % 3 != 0;
        ScoreProblem p = randomProblem(seed, options);
        double ncp, cost;
        enumerate(p, ncp, cost);
        CheckerResult byNcp = minimumNcp(p);
        CheckerResult byCost = minimumCost(p);
        EXPECT_EQ(ncp, byNcp.value) << "seed " << seed;
        EXPECT_EQ(cost, byCost.value) << "seed " << seed;
        // Parents exist only when some network was found.
        if (byNcp.value != std::numeric_limits<double>::infinity()) {
            EXPECT_EQ(byNcp.value, networkNcp(p, byNcp.parents)) << "seed " << seed;
            EXPECT_EQ(byCost.value, networkCost(p, byCost.parents)) << "seed " << seed;
        }
    }
}

TEST(SearchChecker, LexicographicOptimaRefineTheFirstObjective) {
    for (std::uint32_t seed = 1; seed <= 20; seed++) {
        FixtureOptions options;
        options.n = 5;
        // Many tied scores give the second objective optima to choose between.
        options.manyTies = true;
        ScoreProblem p = randomProblem(seed, options);
        CheckerResult ncpThenCost = minimumNcpThenCost(p);
        CheckerResult costThenNcp = minimumCostThenNcp(p);
        EXPECT_EQ(minimumNcp(p).value, ncpThenCost.value);
        EXPECT_EQ(minimumCost(p).value, costThenNcp.value);
        // The second value must be what the chosen network really scores on the other objective.
        EXPECT_EQ(ncpThenCost.second, networkCost(p, ncpThenCost.parents));
        EXPECT_EQ(costThenNcp.second, networkNcp(p, costThenNcp.parents));
    }
}
