// Placing a variable after a set in the layered search (search/Placement.h)
// and the fit table that places every variable at once (search/FitTable.h),
// against a plain scan of random stored sets in the calculator's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bestscorecalculators/SparseParentList.h"
#include "search/FitTable.h"
#include "search/Placement.h"
#include "support/ForwardingCalculator.h"

namespace {

typedef boost::dynamic_bitset<> Set;

// A step cost that depends on all three of its arguments.
float stepCostOf(std::uint8_t v, const varset &parents, float parentCost) {
    return 2 * parentCost + static_cast<float>(v) + 0.25f * static_cast<float>(parents.count());
}

// Random stored sets of up to three other variables for each of n variables
// (setCount(v) of them), in list calculators, and random sets to place
// after, of every size.
struct Problem {
    int n;
    std::vector<std::unique_ptr<bestscorecalculators::SparseParentList> > lists;
    std::vector<Set> queries;

    Problem(std::uint32_t seed, int n, int maxSets) : n(n) {
        std::mt19937 random(seed);
        for (int v = 0; v < n; v++) {
            lists.emplace_back(new bestscorecalculators::SparseParentList(v, n));
            const int count = static_cast<int>(random() % static_cast<std::uint32_t>(maxSets + 1));
            for (int k = 0; k < count; k++) {
                Set parents(static_cast<std::size_t>(n));
                const int size = static_cast<int>(random() % 4);
                for (int j = 0; j < size; j++) {
                    const int u = static_cast<int>(random() % static_cast<std::uint32_t>(n));
                    if (u != v) {
                        parents.set(static_cast<std::size_t>(u));
                    }
                }
                lists.back()->parents.push_back(parents);
                lists.back()->scores.push_back(static_cast<float>(k) / 8 + static_cast<float>(random() % 4));
            }
        }
        for (int q = 0; q < 60; q++) {
            // Each member with a chance of q / 60: small and large sets.
            Set S(static_cast<std::size_t>(n));
            for (int u = 0; u < n; u++) {
                if (static_cast<int>(random() % 60) < q) {
                    S.set(static_cast<std::size_t>(u));
                }
            }
            queries.push_back(S);
        }
    }

    // The position of v's first stored set inside S; the count when none is.
    std::size_t firstInside(int v, const Set &S) const {
        const std::vector<Set> &stored = lists[static_cast<std::size_t>(v)]->parents;
        std::size_t k = 0;
        while (k < stored.size() && !stored[k].is_subset_of(S)) {
            k++;
        }
        return k;
    }
};

template <std::size_t W>
void expectPlacementsScan(const Problem &p) {
    typedef datastructures::FixedSet<W> Fixed;
    const layered::StepCost stepCost = stepCostOf;
    std::vector<std::unique_ptr<testsupport::ForwardingCalculator> > asked;
    std::vector<layered::Placement<W> > scanned;
    std::vector<layered::Placement<W> > asking;
    for (int v = 0; v < p.n; v++) {
        asked.emplace_back(new testsupport::ForwardingCalculator(p.lists[static_cast<std::size_t>(v)].get()));
        scanned.emplace_back(p.lists[static_cast<std::size_t>(v)].get(), static_cast<std::uint8_t>(v), stepCost,
                             static_cast<std::size_t>(p.n));
        asking.emplace_back(asked.back().get(), static_cast<std::uint8_t>(v), stepCost, static_cast<std::size_t>(p.n));
        ASSERT_TRUE(scanned.back().scansStoredSets());
        ASSERT_FALSE(asking.back().scansStoredSets());
    }
    for (const Set &S : p.queries) {
        const Fixed fixed = Fixed::of(S);
        for (int v = 0; v < p.n; v++) {
            SCOPED_TRACE("v " + std::to_string(v));
            const bestscorecalculators::SparseParentList &list = *p.lists[static_cast<std::size_t>(v)];
            const std::size_t k = p.firstInside(v, S);
            const bool fits = k < list.parents.size();
            for (layered::Placement<W> *placement : {&scanned[static_cast<std::size_t>(v)],
                                                     &asking[static_cast<std::size_t>(v)]}) {
                float cost = -1;
                ASSERT_EQ(placement->place(fixed, cost), fits);
                const varset *parents = placement->parentsAmong(fixed);
                ASSERT_EQ(parents != nullptr, fits);
                if (fits) {
                    EXPECT_EQ(cost, stepCostOf(static_cast<std::uint8_t>(v), list.parents[k], list.scores[k]));
                    EXPECT_EQ(*parents, list.parents[k]);
                }
            }
        }
    }
}

TEST(Placement, ScanAndAskedCalculatorFindTheFirstStoredSetInside) {
    // Up to 13 stored sets: the scan of one-word sets tests four at a time,
    // so the first fitting set falls at every place in a block and after
    // the last whole block.
    for (std::uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectPlacementsScan<1>(Problem(seed, 12, 13));
        expectPlacementsScan<1>(Problem(seed, 64, 13));
        expectPlacementsScan<2>(Problem(seed, 100, 13));
        expectPlacementsScan<4>(Problem(seed, 200, 13));
    }
}

template <std::size_t W>
void expectTablePlacesAsTheScan(const Problem &p) {
    typedef datastructures::FixedSet<W> Fixed;
    const layered::StepCost stepCost = stepCostOf;
    std::vector<layered::Placement<W> > placements;
    for (int v = 0; v < p.n; v++) {
        placements.emplace_back(p.lists[static_cast<std::size_t>(v)].get(), static_cast<std::uint8_t>(v), stepCost,
                                static_cast<std::size_t>(p.n));
    }
    layered::FitTable<W> table;
    ASSERT_TRUE(table.build(placements, static_cast<std::size_t>(p.n)));
    Fixed all;
    all.setFirst(static_cast<std::size_t>(p.n));
    for (const Set &S : p.queries) {
        const Fixed fixed = Fixed::of(S);
        table.rule(fixed, all);
        for (int v = 0; v < p.n; v++) {
            float expected = -1;
            float cost = -1;
            ASSERT_EQ(table.place(static_cast<std::size_t>(v), cost),
                      placements[static_cast<std::size_t>(v)].place(fixed, expected))
                << v;
            EXPECT_EQ(cost, expected) << v;
        }
    }
}

TEST(FitTable, PlacesEveryVariableAsTheScan) {
    // Up to 200 stored sets a variable: a variable's sets span words, and
    // the rows are padded to an even number of words.
    for (std::uint32_t seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectTablePlacesAsTheScan<1>(Problem(seed, 9, 200));
        expectTablePlacesAsTheScan<1>(Problem(seed, 64, 70));
        expectTablePlacesAsTheScan<2>(Problem(seed, 70, 130));
        expectTablePlacesAsTheScan<4>(Problem(seed, 150, 70));
    }
}

TEST(FitTable, RefusedWhenACalculatorIsAskedOrTheSetsAreMany) {
    const layered::StepCost stepCost = stepCostOf;
    // 300 sets each: five words a variable, more than four on average.
    Problem many(7, 3, 0);
    for (auto &list : many.lists) {
        for (int k = 0; k < 300; k++) {
            list->parents.push_back(Set(3));
            list->scores.push_back(0);
        }
    }
    std::vector<layered::Placement<1> > placements;
    for (int v = 0; v < 3; v++) {
        placements.emplace_back(many.lists[static_cast<std::size_t>(v)].get(), static_cast<std::uint8_t>(v), stepCost,
                                3);
    }
    layered::FitTable<1> table;
    EXPECT_FALSE(table.build(placements, 3));

    const Problem few(7, 3, 5);
    testsupport::ForwardingCalculator asked(few.lists[1].get());
    std::vector<layered::Placement<1> > oneAsked;
    for (int v = 0; v < 3; v++) {
        oneAsked.emplace_back(v == 1 ? static_cast<bestscorecalculators::BestScoreCalculator *>(&asked)
                                     : few.lists[static_cast<std::size_t>(v)].get(),
                              static_cast<std::uint8_t>(v), stepCost, 3);
    }
    EXPECT_FALSE(table.build(oneAsked, 3));
}

} // namespace
