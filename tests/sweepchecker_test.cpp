// The sweeps' checker itself, against every order of small problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "support/SweepChecker.h"

using namespace testsupport;

namespace {

// The brute-force answer that sweepNcp is compared with.
struct Enumerated {
    double best = std::numeric_limits<double>::infinity();
    // Among the orders of least NCP, the one whose reverse is greatest.
    std::vector<int> reported;
    // Every set some feasible order passes through (as bit masks).
    std::set<std::uint32_t> reached;
};

Enumerated enumerate(const ScoreProblem &p, bool fromClass) {
    Enumerated e;
    std::vector<int> free;
    // From the class only the features are permuted; the class is the last variable and is already
    // placed through start.
    for (int v = 0; v < (fromClass ? p.n - 1 : p.n); v++) {
        free.push_back(v);
    }
    const std::uint32_t start = fromClass ? (1u << (p.n - 1)) : 0u;
    e.reached.insert(start);
    // free starts sorted, so next_permutation visits every order once, for example 3! = 6 orders
    // for three free variables.
    do {
        Set placed(p.n);
        std::uint32_t mask = start;
        if (fromClass) {
            placed.set(p.n - 1);
        }
        double ncp = 0;
        bool feasible = true;
        for (int v : free) {
            Set parents;
            float cost;
            if (!cheapestParents(p, v, placed, parents, cost)) {
                feasible = false;
                break;
            }
            ncp += classParameters(p, v, parents);
            placed.set(v);
            mask |= 1u << v;
            // A set counts as reached as soon as a prefix reaches it, even if the order fails
            // later, just as the sweep keeps such sets.
            e.reached.insert(mask);
        }
        if (!feasible) {
            continue;
        }
        std::vector<int> reversed(free.rbegin(), free.rend());
        std::vector<int> current(e.reported.rbegin(), e.reported.rend());
        // Reversed orders compare lexicographically. With no order yet, any non-empty reversed
        // order beats the empty one, and an empty free list wins through its NCP of 0 against
        // infinity.
        if (ncp < e.best || (ncp == e.best && reversed > current)) {
            e.best = ncp;
            e.reported = free;
        }
    } while (std::next_permutation(free.begin(), free.end()));
    return e;
}

} // namespace

TEST(SweepChecker, AgreesWithEveryOrder) {
    for (std::uint32_t seed = 1; seed <= 60; seed++) {
        FixtureOptions options;
        // Problem sizes cycle through 1 to 6 variables; every third seed drops the guaranteed
        // empty parent set and lowers keepProbability to 0.3.
        options.n = 1 + static_cast<int>(seed % 6);
        options.emptySetAlways = seed % 3 != 0;
        options.keepProbability = seed % 3 != 0 ? 0.5 : 0.3;
        ScoreProblem p = randomProblem(seed, options);
        for (bool fromClass : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (fromClass ? " from the class" : " all orders"));
            SweepResult r = sweepNcp(p, fromClass);
            Enumerated e = enumerate(p, fromClass);
            EXPECT_EQ(r.value, e.best);
            EXPECT_EQ(r.reachable, static_cast<int>(e.reached.size()));
            int layered = 0;
            for (int size : r.layerSizes) {
                layered += size;
            }
            // Every reached set but the full one is expanded in some layer.
            const bool fullReached = e.reached.count((1u << p.n) - 1) > 0;
            EXPECT_EQ(layered, r.reachable - (fullReached ? 1 : 0));
            if (e.best == std::numeric_limits<double>::infinity()) {
                EXPECT_TRUE(r.order.empty());
                continue;
            }
            EXPECT_EQ(r.order, e.reported);
            EXPECT_EQ(networkNcp(p, r.parents), r.value);
            // Compared with minimumNcp only when the class has features to order.
            if (fromClass && p.n > 1) {
                EXPECT_EQ(r.value, minimumNcp(p).value);
            }
            if (!fromClass && options.emptySetAlways) {
                // Every variable can go first, so the class can go last, which
                // leaves nothing to count.
                EXPECT_EQ(r.value, 0.0);
            }
        }
    }
}
