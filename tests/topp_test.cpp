// The top-p parent-set constraint and the largest strongly connected
// component.

#include <gtest/gtest.h>

#include <string>

#include "heuristics/TopPConstraint.h"
#include "support/PatternDatabaseFixtures.h"

using namespace fixtures;

namespace {

TEST(TopPConstraint, LargestComponent) {
    std::vector<std::vector<int> > components = {{0}, {1, 2, 3}, {4}};
    EXPECT_EQ(heuristics::getMaxScc(components), 3);
    std::vector<std::vector<int> > none;
    EXPECT_EQ(heuristics::getMaxScc(none), 0);
}

// Three variables whose best parent sets are empty; admitting further sets
// in cost order builds the cycle 0 <- 1 <- 2 <- 0 with the fourth and fifth
// admissions.
Instance chain() {
    const int n = 4;
    Instance instance;
    instance.n = n;
    instance.sets = {
        {{Set(n), 1.0f}, {makeSet(n, {1}), 2.0f}},
        {{Set(n), 1.0f}, {makeSet(n, {2}), 3.0f}},
        {{Set(n), 1.0f}, {makeSet(n, {0}), 4.0f}, {makeSet(n, {1}), 5.0f}},
        {},
    };
    return instance;
}

struct Admission {
    std::string printed;
    std::vector<Set> result;
};

Admission findParentSets(const Instance &instance, int p) {
    Calculators calculators(instance);
    heuristics::TopPConstraint constraint;
    testing::internal::CaptureStdout();
    Admission run;
    run.result = constraint.findParentSets(calculators.spgs, p);
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

TEST(TopPConstraint, AdmitsSetsUntilTheLargestComponentExceedsP) {
    struct Case {
        const char *name;
        int p;
        std::string printed;
    };
    const Case cases[] = {
        // The cycle 0 <- 1 <- 2 <- 0 closes with 2's second set.
        {"p = 1", 1, "inCount: 7\n"},
        {"p = 2", 2, "inCount: 7\n"},
        // p at least n: the largest component never exceeds p, and admission
        // ends when every stored set is in (variable 0 runs out first, 3 has
        // none at all).
        {"p = n", 4, "inCount: 8\n"},
        {"p far above n", 100, "inCount: 8\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Admission run = findParentSets(chain(), c.p);
        EXPECT_EQ(run.printed, c.printed);
        ASSERT_EQ(run.result.size(), 4u);
        const std::size_t sizes[] = {2, 2, 3, 0};
        for (int v = 0; v < 4; v++) {
            EXPECT_EQ(run.result[v].size(), sizes[v]);
            EXPECT_TRUE(run.result[v].none());
        }
    }
}

TEST(TopPConstraint, NoAdmissionWhenTheBestGraphAlreadyExceedsP) {
    const int n = 3;
    Instance instance;
    instance.n = n;
    instance.sets = {
        {{makeSet(n, {1}), 1.0f}, {Set(n), 2.0f}},
        {{makeSet(n, {0}), 1.0f}, {Set(n), 2.0f}},
        {{Set(n), 1.0f}},
    };
    EXPECT_EQ(findParentSets(instance, 1).printed, "inCount: 3\n");
    // With p = 2 the 2-cycle fits; every remaining set is admitted.
    EXPECT_EQ(findParentSets(instance, 2).printed, "inCount: 5\n");
}

} // namespace
