// The usable parent sets of the depth-first search on their own: along random
// walks down the search stack (each step a child one variable smaller, now and
// then a node started from its set as the nodes to repair are), the first
// usable positions known before a depth's rows are built, the rows once built,
// and the score bound, each against a plain subset test over the calculators'
// stored parent sets. Problems of one, two and four words per set, with rows
// of several words per variable, with and without an empty set for every
// variable.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datastructures/FixedSet.h"
#include "search/DepthFirstSearch.h"
#include "search/UsableParentSets.h"
#include "support/CaptureOutput.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// The positions of v's stored parent sets that lie within U.
boost::dynamic_bitset<> usableWithin(int v, const Set &U) {
    const bestscorecalculators::SparseParentBitwise &calculator = *depthfirst::spgs[static_cast<std::size_t>(v)];
    boost::dynamic_bitset<> usable(calculator.parents.size());
    for (std::size_t k = 0; k < calculator.parents.size(); k++) {
        usable[k] = calculator.parents[k].is_subset_of(U);
    }
    return usable;
}

int firstWithin(int v, const Set &U) {
    const boost::dynamic_bitset<> usable = usableWithin(v, U);
    return usable.none() ? -1 : static_cast<int>(usable.find_first());
}

// The features of C, each at its cheapest stored set within U (C within U),
// summed in ascending order.
float boundWithin(const Set &C, const Set &U) {
    float sum = 0.0f;
    for (std::size_t i = C.find_first(); i != Set::npos; i = C.find_next(i)) {
        const int k = firstWithin(static_cast<int>(i), U);
        if (i + 1 != C.size() && k >= 0) {
            sum += depthfirst::spgs[i]->scores[static_cast<std::size_t>(k)];
        }
    }
    return sum;
}

template <class Rows>
void expectFirsts(const Rows &rows, int d, const Set &U, const std::string &label) {
    for (std::size_t v = U.find_first(); v != Set::npos; v = U.find_next(v)) {
        ASSERT_EQ(firstWithin(static_cast<int>(v), U), rows.firstUsable(d, static_cast<int>(v)))
            << label << " depth " << d << " variable " << v;
    }
}

template <class Rows>
void expectRows(const Rows &rows, int d, const Set &U, const std::string &label) {
    for (std::size_t v = U.find_first(); v != Set::npos; v = U.find_next(v)) {
        ASSERT_EQ(usableWithin(static_cast<int>(v), U), rows.usableRow(d, static_cast<int>(v)))
            << label << " depth " << d << " variable " << v;
    }
}

struct WalkCase {
    const char *name;
    int n;
    int maxParents;
    double keepProbability;
    bool emptySetAlways;
    std::uint32_t seeds;
};

// Random walks from the full set down to the class alone over the rows of
// sets of W words.
template <std::size_t W>
void walk(const WalkCase &c) {
    typedef datastructures::FixedSet<W> Key;
    for (std::uint32_t seed = 1; seed <= c.seeds; seed++) {
        FixtureOptions options;
        options.n = c.n;
        options.maxParents = c.maxParents;
        options.keepProbability = c.keepProbability;
        options.emptySetAlways = c.emptySetAlways;
        const ScoreProblem p = randomProblem(seed * 131u + static_cast<std::uint32_t>(c.n), options);
        TempDir dir;
        const std::string pss = dir.write("scores.pss", p.toPss());
        captureStdout([&]() { depthfirst::readScoresAndBuild(pss); });
        depthfirst::UsableParentSets<Key> rows(depthfirst::spgs);
        const std::string label = std::string(c.name) + " seed " + std::to_string(seed);

        std::mt19937 rng(seed);
        Set U(static_cast<std::size_t>(c.n));
        U.set();
        rows.startRowsFromSet(Key::of(U), 0);
        for (int d = 0;; d++) {
            // The first usable positions are known before the rows are built.
            ASSERT_NO_FATAL_FAILURE(expectFirsts(rows, d, U, label));
            EXPECT_EQ(boundWithin(U, U), rows.scoreBound(Key::of(U), d)) << label << " depth " << d;
            if (U.count() == 1) {
                break;
            }
            rows.buildRows(d, Key::of(U));
            ASSERT_NO_FATAL_FAILURE(expectRows(rows, d, U, label));
            std::vector<std::size_t> features;
            for (std::size_t v = U.find_first(); v + 1 < U.size(); v = U.find_next(v)) {
                features.push_back(v);
            }
            const std::size_t leaf = features[rng() % features.size()];
            Set C = U;
            C.reset(leaf);
            // The estimate of a new child: its features at the parent's depth.
            EXPECT_EQ(boundWithin(C, U), rows.scoreBound(Key::of(C), d)) << label << " depth " << d;
            if (rng() % 5 == 0) {
                rows.startRowsFromSet(Key::of(C), d + 1);
            } else {
                rows.startRowsFromParent(d, Key::of(C), leaf);
            }
            U = C;
        }
        // fillRow starts and builds a depth at once.
        Set half(static_cast<std::size_t>(c.n));
        for (std::size_t v = 0; v < half.size(); v += 2) {
            half.set(v);
        }
        half.set(half.size() - 1);
        rows.fillRow(Key::of(half), 1);
        ASSERT_NO_FATAL_FAILURE(expectFirsts(rows, 1, half, label));
        ASSERT_NO_FATAL_FAILURE(expectRows(rows, 1, half, label));
    }
}

TEST(UsableParentSets, FollowTheSetsOfRandomWalksDownTheStack) {
    const WalkCase oneWord[] = {
        {"small", 6, 3, 0.5, true, 30},
        {"sparse", 8, 3, 0.3, false, 30},
        // Rows of four words per variable.
        {"wide rows", 30, 2, 0.5, true, 4},
    };
    for (const WalkCase &c : oneWord) {
        walk<1>(c);
    }
    walk<2>(WalkCase{"two words", 70, 2, 0.1, false, 2});
    walk<4>(WalkCase{"four words", 130, 1, 0.8, true, 2});
}

} // namespace
