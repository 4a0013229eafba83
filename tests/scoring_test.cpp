// Log-likelihood and the local scores, checked against the independent
// double-precision reference in tests/support/ScoreReference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scoring/BDeuScoringFunction.h"
#include "scoring/BICScoringFunction.h"
#include "scoring/Constraints.h"
#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/RegretTables.h"
#include "scoring/ScoringFunction.h"
#include "scoring/SetLikelihoods.h"
#include "scoring/TableWalk.h"
#include "scoring/fNMLScoringFunction.h"
#include "support/TestSupport.h"
#include "support/ScoreLibrary.h"
#include "support/ScoreReference.h"

using scoring::LogLikelihoodCalculator;
using scoring::ParentCounts;
using testsupport::Kind;
using testsupport::LoadedData;
using testsupport::makeSet;
using testsupport::Scorer;
using testsupport::SCORING_FUNCTIONS;

namespace {

// Every parent set of `child` of up to `largest` members, as index lists.
std::vector<std::vector<int> > parentSets(int n, int child, int largest) {
    std::vector<std::vector<int> > sets;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        if (mask & (1u << child)) {
            continue;
        }
        std::vector<int> set;
        for (int v = 0; v < n; v++) {
            if (mask & (1u << v)) {
                set.push_back(v);
            }
        }
        if (static_cast<int>(set.size()) <= largest) {
            sets.push_back(set);
        }
    }
    return sets;
}

std::string describe(int child, const std::vector<int> &parents) {
    std::string text = "variable " + std::to_string(child) + " given {";
    for (int p : parents) {
        text += " " + std::to_string(p);
    }
    return text + " }";
}

// Single-precision tolerance of a sum of n ln n terms over N records: a few
// float steps of the largest term, N ln N.
double tolerance(int records, double reference) {
    const double largest = records * std::log(static_cast<double>(records > 1 ? records : 2));
    return 16 * FLT_EPSILON * (largest + std::fabs(reference));
}

} // namespace

// ------------------------------------------------------------ log-likelihood

TEST(LogLikelihood, EqualsTheReferenceOnRandomData) {
    struct DataSet {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        int rMin;
    };
    const std::vector<DataSet> dataSets = {
        {31, {2, 3, 2, 4, 2, 3}, 200, 5},
        {32, {3, 3, 2, 2, 4, 2}, 57, 1},
        {33, {2, 4, 3, 2, 2, 2}, 120, 121},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records);
        LoadedData loaded(scorereference::toText(data), set.rMin);
        const int n = data.variables();
        for (int child = 0; child < n; child++) {
            for (const std::vector<int> &parents : parentSets(n, child, 4)) {
                varset parentSet = makeSet(n, parents);
                const varset before = parentSet;
                ParentCounts counts;
                const float ll = loaded.logLikelihood.calculate(child, parentSet, counts);
                const double expected = scorereference::logLikelihood(data, child, parents);
                EXPECT_NEAR(ll, expected, tolerance(set.records, expected))
                    << describe(child, parents) << ", seed " << set.seed;
                EXPECT_EQ(parentSet, before) << "the parent set is left as it was";
                // One entry per observed parent configuration.
                int observed = 0;
                for (const ParentCounts::value_type &entry : counts) {
                    observed += entry.second > 0;
                }
                EXPECT_EQ(observed,
                          static_cast<int>(scorereference::cellCounts(data, child, parents).size()))
                    << describe(child, parents);
            }
        }
    }
}

// The dense count and walk give the cells of the tree's table walk, in its
// order, and the configurations in the order that walk inserts them: the
// scores add their terms in these orders. Many values make rows of sixteen
// cells and more, mostly empty; the child lies first, inside and last.
TEST(LogLikelihood, DenseWalkFollowsTheTreeWalk) {
    const std::vector<int> cardinalities = {17, 3, 20, 2, 16};
    const scorereference::Data data = scorereference::randomData(41, cardinalities, 150);
    for (int rMin : {1, 5}) {
        LoadedData loaded(scorereference::toText(data), rMin);
        const int n = data.variables();
        for (int child = 0; child < n; child++) {
            for (const std::vector<int> &parents : parentSets(n, child, 3)) {
                varset variables = makeSet(n, parents);
                variables.set(static_cast<std::size_t>(child));

                std::unique_ptr<scoring::ContingencyTableNode> table(loaded.tree.makeContab(variables));
                scoring::TableWalk walk(loaded.network, variables, child);
                ParentCounts expectedCounts;
                std::vector<int> expectedCells;
                walk.run(table.get(), [&](int count, std::uint64_t configuration) {
                    expectedCounts[configuration] += count;
                    expectedCells.push_back(count);
                });

                ParentCounts counts;
                std::vector<int> cells;
                scoring::countConfigurations(loaded.tree, loaded.network, variables, child, counts,
                                             [&](int count) { cells.push_back(count); });

                SCOPED_TRACE(describe(child, parents) + ", rMin " + std::to_string(rMin));
                EXPECT_EQ(cells, expectedCells);
                EXPECT_EQ(std::vector<ParentCounts::value_type>(counts.begin(), counts.end()),
                          std::vector<ParentCounts::value_type>(expectedCounts.begin(), expectedCounts.end()));
            }
        }
    }
}

// The table of a set is counted once for all its members: each member's
// log-likelihood is the very float its own walk gives, whichever member
// asks first (children in ascending order: the lowest member counts; in
// descending order: the highest).
TEST(LogLikelihood, SetCountedOnceGivesEachMemberItsOwnValue) {
    struct Case {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        int rMin;
        bool ascending;
    };
    const std::vector<Case> cases = {
        {42, {17, 3, 20, 2, 16}, 150, 5, true},
        {42, {17, 3, 20, 2, 16}, 150, 1, false},
        {43, {16, 16, 16, 16, 16}, 400, 5, false},
        {44, {2, 3, 2, 4, 2, 3}, 200, 5, true},
        {45, {3, 2, 5, 2, 3, 4}, 60, 61, false},
    };
    for (const Case &c : cases) {
        const scorereference::Data data = scorereference::randomData(c.seed, c.cardinalities, c.records);
        LoadedData loaded(scorereference::toText(data), c.rMin);
        const int n = data.variables();
        for (int i = 0; i < n; i++) {
            const int child = c.ascending ? i : n - 1 - i;
            for (const std::vector<int> &parents : parentSets(n, child, 3)) {
                varset parentSet = makeSet(n, parents);
                // The shared value first, then the member's own walk on the
                // same thread, then the shared value read back.
                const float shared = loaded.logLikelihood.calculate(child, parentSet);
                ParentCounts counts;
                const float own = loaded.logLikelihood.calculate(child, parentSet, counts);
                const float again = loaded.logLikelihood.calculate(child, parentSet);
                SCOPED_TRACE(describe(child, parents) + ", seed " + std::to_string(c.seed) + ", rMin " +
                             std::to_string(c.rMin));
                EXPECT_EQ(shared, own);
                EXPECT_EQ(again, own);
                EXPECT_EQ(parentSet, makeSet(n, parents)) << "the parent set is left as it was";
            }
        }
    }
}

// The passes over a dense table give the same cells and configurations,
// in the same order, with every vector width the processor runs: rows of
// fewer than sixteen places, of sixteen and more not a multiple of sixteen,
// of one place, and tables mostly empty.
TEST(LogLikelihood, EveryVectorWidthGivesTheSameConfigurations) {
    const std::vector<int> cardinalities = {17, 3, 20, 2, 16, 5};
    const scorereference::Data data = scorereference::randomData(47, cardinalities, 300);
    LoadedData loaded(scorereference::toText(data), 5);
    const int n = data.variables();
    scoring::DenseWalkSpace space;
    for (unsigned mask = 1; mask < (1u << n); mask++) {
        if (__builtin_popcount(mask) > 4) {
            continue;
        }
        space.members.clear();
        for (int v = 0; v < n; v++) {
            if (mask & (1u << v)) {
                space.members.push_back(v);
            }
        }
        const int m = static_cast<int>(space.members.size());
        const std::size_t size = loaded.tree.denseCells(space.members.data(), m, std::size_t(1) << 20);
        ASSERT_GT(size, 0u);
        space.cells.assign(size, 0);
        loaded.tree.countCells(space.members.data(), m, space.cells.data());
        const std::size_t cells = scoring::compactCells(space, size, 128);
        const std::vector<std::int32_t> expectedCells(space.counts.begin(), space.counts.begin() + cells);
        std::vector<std::vector<std::uint64_t> > expected;
        for (int child = 0; child < m; child++) {
            const std::size_t found = scoring::memberConfigurations(loaded.network, space, size, child, 128);
            expected.emplace_back(space.items.begin(), space.items.begin() + found);
        }
        for (int bits = 256; bits <= scoring::tableVectorBits(); bits *= 2) {
            SCOPED_TRACE("members " + std::to_string(mask) + ", " + std::to_string(bits) + " bits");
            const std::size_t wide = scoring::compactCells(space, size, bits);
            EXPECT_EQ(std::vector<std::int32_t>(space.counts.begin(), space.counts.begin() + wide), expectedCells);
            for (int child = 0; child < m; child++) {
                const std::size_t found = scoring::memberConfigurations(loaded.network, space, size, child, bits);
                EXPECT_EQ(std::vector<std::uint64_t>(space.items.begin(), space.items.begin() + found),
                          expected[static_cast<std::size_t>(child)])
                    << "child " << child;
            }
        }
    }
}

TEST(LogLikelihood, SingleValuedVariableGivesZeroForTheEmptySet) {
    LoadedData loaded({{"x", "a"}, {"x", "b"}, {"x", "a"}, {"x", "a"}}, 5);
    varset none = makeSet(2, {});
    EXPECT_EQ(loaded.logLikelihood.calculate(0, none), 0.0f);
    varset withB = makeSet(2, {1});
    EXPECT_NEAR(loaded.logLikelihood.calculate(0, withB), 0.0f, 1e-5);
}

// Parents a < b of 2 and 3 values: (a = 1, b = 2) has configuration index
// 1 + 2 x 2 = 5 wherever the child's index lies.
TEST(LogLikelihood, ConfigurationIndexIgnoresTheChildsPosition) {
    // Columns in the order given; the child takes two values.
    const std::vector<std::vector<std::string> > rows = {
        {"a0", "b0", "x0"}, {"a1", "b1", "x1"}, {"a0", "b2", "x0"},
        {"a1", "b2", "x1"}, {"a1", "b2", "x0"}, {"a1", "b0", "x0"},
    };
    struct Layout {
        int a;
        int b;
        int child;
    };
    for (const Layout &layout : {Layout{1, 2, 0}, Layout{0, 2, 1}, Layout{0, 1, 2}}) {
        std::vector<std::vector<std::string> > records;
        for (const std::vector<std::string> &row : rows) {
            std::vector<std::string> fields(3);
            fields[layout.a] = row[0];
            fields[layout.b] = row[1];
            fields[layout.child] = row[2];
            records.push_back(fields);
        }
        LoadedData loaded(records, 1);
        varset parents = makeSet(3, {layout.a, layout.b});
        ParentCounts counts;
        loaded.logLikelihood.calculate(layout.child, parents, counts);
        SCOPED_TRACE("child at " + std::to_string(layout.child));
        EXPECT_EQ(counts[5], 2); // (a1, b2) twice
        EXPECT_EQ(counts[0], 1); // (a0, b0)
        EXPECT_EQ(counts[1], 1); // (a1, b0)
        EXPECT_EQ(counts[3], 1); // (a1, b1)
        EXPECT_EQ(counts[4], 1); // (a0, b2)
    }
}

// 33 parents of 4 values have 4^33 = 2^66 configurations; the configuration
// index of the highest parent would be multiplied by 4^32 = 2^64, that is 0
// in 64 bits, so configurations differing only there would share a count.
TEST(LogLikelihood, ConfigurationsBeyondSixtyFourBitsStayApart) {
    const int parents = 33;
    const int child = parents;
    std::vector<std::vector<std::string> > records;
    for (int r = 0; r < 40; r++) {
        std::vector<std::string> fields;
        // The first 4 records give every variable its 4 values; after them
        // the first 32 parents stay at 0 and the highest parent alone
        // decides the child.
        const int last = r < 4 ? r : (r * 7) % 4;
        for (int p = 0; p < parents; p++) {
            fields.push_back("v" + std::to_string(r < 4 || p == parents - 1 ? last : 0));
        }
        fields.push_back("c" + std::to_string(last % 2));
        records.push_back(fields);
    }
    LoadedData loaded(records, 5);
    std::vector<int> all;
    for (int p = 0; p < parents; p++) {
        all.push_back(p);
    }
    varset parentSet = makeSet(parents + 1, all);
    ParentCounts counts;
    // The parents determine the child: the log-likelihood is 0.
    EXPECT_NEAR(loaded.logLikelihood.calculate(child, parentSet, counts), 0.0f, 1e-4);
    // Records 1 .. 3 have their own configurations; record 0 and the other
    // 36 share the first 32 parents (all 0) and split by the highest one into
    // 4 configurations. Cells of count 0 left by the tree's subtraction make
    // no entries.
    int total = 0;
    int empty = 0;
    for (const ParentCounts::value_type &entry : counts) {
        total += entry.second;
        empty += entry.second == 0;
    }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(counts.size(), 7u);
    EXPECT_EQ(total, 40);
}

TEST(LogLikelihood, LogCacheHoldsNLogN) {
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(0), std::vector<float>({0.0f, 0.0f}));
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(3),
              std::vector<float>({0.0f, 0.0f, 1.3862944f, 3.2958369f, 5.5451775f}));
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(-2), std::vector<float>({0.0f}));
    // Made on several threads, in blocks: every entry in place, the last
    // one included.
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(-2, 8), std::vector<float>({0.0f}));
    EXPECT_EQ(LogLikelihoodCalculator::getLogCache(0, 8), std::vector<float>({0.0f, 0.0f}));
    for (int N : {16383, 16384, 50000}) {
        const std::vector<float> cache = LogLikelihoodCalculator::getLogCache(N, 5);
        ASSERT_EQ(cache.size(), static_cast<std::size_t>(N) + 2);
        EXPECT_EQ(cache[0], 0.0f);
        for (int i = 1; i <= N + 1; i++) {
            ASSERT_EQ(cache[static_cast<std::size_t>(i)], static_cast<float>(i * std::log(static_cast<double>(i))))
                << "N " << N << ", entry " << i;
        }
    }
}

// Every set of a kept size has a slot of its own; sizes are kept from the
// smallest up while their slots fit in the budget; a slot keeps the first
// values written to it.
TEST(SetLikelihoods, SlotsPerSetWithinTheBudget) {
    const int n = 9;
    // Sets of 2, 3 and 4 of 9: 36, 84 and 126 slots of 9, 13 and 17 bytes.
    struct Case {
        std::size_t budget;
        std::vector<int> keptSizes;
    };
    const std::vector<Case> cases = {
        {36 * 9 + 84 * 13 + 126 * 17, {2, 3, 4}},
        {36 * 9 + 84 * 13 + 126 * 17 - 1, {2, 3}},
        {36 * 9 + 84 * 13 - 1, {2}},
        {36 * 9 - 1, {}},
    };
    for (const Case &c : cases) {
        scoring::SetLikelihoods sets(n, 4, c.budget);
        SCOPED_TRACE("budget " + std::to_string(c.budget));
        for (int size = 1; size <= 5; size++) {
            const bool kept = std::find(c.keptSizes.begin(), c.keptSizes.end(), size) != c.keptSizes.end();
            std::set<const void *> states;
            std::set<const float *> values;
            std::size_t setCount = 0;
            for (unsigned mask = 0; mask < (1u << n); mask++) {
                std::vector<int> members;
                for (int v = 0; v < n; v++) {
                    if (mask & (1u << v)) {
                        members.push_back(v);
                    }
                }
                if (static_cast<int>(members.size()) != size) {
                    continue;
                }
                setCount++;
                const scoring::SetLikelihoods::Slot slot = sets.find(members.data(), size);
                EXPECT_EQ(slot.state != nullptr, kept) << "size " << size;
                if (slot.state != nullptr) {
                    states.insert(slot.state);
                    values.insert(slot.values);
                }
            }
            if (kept) {
                EXPECT_EQ(states.size(), setCount) << "size " << size;
                EXPECT_EQ(values.size(), setCount) << "size " << size;
            }
        }
    }

    scoring::SetLikelihoods sets(n, 4, 1 << 20);
    const int members[3] = {1, 4, 8};
    const scoring::SetLikelihoods::Slot slot = sets.find(members, 3);
    float value = 0.0f;
    EXPECT_FALSE(scoring::SetLikelihoods::read(slot, 1, value));
    const float first[3] = {-1.5f, -2.5f, -3.5f};
    const float second[3] = {-7.0f, -8.0f, -9.0f};
    scoring::SetLikelihoods::write(slot, first, 3);
    scoring::SetLikelihoods::write(slot, second, 3);
    ASSERT_TRUE(scoring::SetLikelihoods::read(sets.find(members, 3), 2, value));
    EXPECT_EQ(value, -3.5f);
}

// Scoring threads share the sets' log-likelihoods: whichever thread counts a
// set, every member gets the value of its own walk. Also run under
// ThreadSanitizer (tools/tsan.sh).
TEST(LogLikelihoodConcurrent, ThreadsSharingSetsGetTheValuesOfOneThread) {
    const scorereference::Data data = scorereference::randomData(46, {4, 3, 5, 2, 3, 4, 2}, 300);
    LoadedData loaded(scorereference::toText(data), 5);
    const int n = data.variables();
    struct Query {
        int child;
        std::vector<int> parents;
        float expected;
    };
    std::vector<Query> queries;
    for (int child = 0; child < n; child++) {
        for (const std::vector<int> &parents : parentSets(n, child, 3)) {
            varset parentSet = makeSet(n, parents);
            ParentCounts counts;
            queries.push_back({child, parents, loaded.logLikelihood.calculate(child, parentSet, counts)});
        }
    }
    const int threads = 4;
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t]() {
            // Each thread in its own order, so that the first to ask a set
            // differs from set to set.
            for (std::size_t i = 0; i < queries.size(); i++) {
                const Query &query = queries[(i * 7 + static_cast<std::size_t>(t) * 31) % queries.size()];
                varset parentSet = makeSet(n, query.parents);
                if (loaded.logLikelihood.calculate(query.child, parentSet) != query.expected) {
                    mismatches[t]++;
                }
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    for (int t = 0; t < threads; t++) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

// -------------------------------------------------------------------- scores

namespace {

double referenceScore(const scorereference::Data &data, Kind kind, double ess, int child,
                      const std::vector<int> &parents) {
    switch (kind) {
    case Kind::BIC:
        return scorereference::bic(data, child, parents);
    case Kind::BDeu:
        return scorereference::bdeu(data, child, parents, ess);
    case Kind::fNML:
        return scorereference::fnml(data, child, parents);
    }
    return 0;
}

std::string name(Kind kind, float ess) {
    switch (kind) {
    case Kind::BIC:
        return "BIC";
    case Kind::BDeu:
        return "BDeu, ess " + std::to_string(ess);
    case Kind::fNML:
        return "fNML";
    }
    return "";
}

} // namespace

TEST(Scores, EqualTheReferenceOnRandomData) {
    struct DataSet {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        int rMin;
    };
    // The last data set has more records than the stored binary regrets
    // cover.
    const std::vector<DataSet> dataSets = {
        {41, {2, 3, 2, 4, 2, 3}, 150, 5},
        {42, {3, 2, 5, 2, 3}, 40, 1},
        {43, {2, 3, 2, 2}, 1300, 10},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records);
        LoadedData loaded(scorereference::toText(data), set.rMin);
        const int n = data.variables();
        for (const auto &function : SCORING_FUNCTIONS) {
            Scorer scorer(loaded, function.first, function.second, false);
            for (int child = 0; child < n; child++) {
                scoring::ScoreMap cache;
                for (const std::vector<int> &parents : parentSets(n, child, 3)) {
                    const float score =
                        scorer.function->calculateScore(child, makeSet(n, parents), cache);
                    const double expected =
                        referenceScore(data, function.first, function.second, child, parents);
                    EXPECT_NEAR(score, expected, tolerance(set.records, expected))
                        << name(function.first, function.second) << ", " << describe(child, parents)
                        << ", seed " << set.seed;
                }
            }
        }
    }
}

// The AD-tree's rMin shapes the tree, and with it which cells of count 0 a
// contingency table holds; the scores must come out bit for bit the same.
TEST(Scores, DoNotChangeWithRMin) {
    struct DataSet {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
    };
    const std::vector<DataSet> dataSets = {
        {71, {2, 3, 2, 4, 2, 3}, 150},
        {72, {3, 2, 5, 2, 3}, 40},
        {73, {4, 4, 3, 2}, 9},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records);
        const int n = data.variables();
        LoadedData reference(scorereference::toText(data), set.records + 1);
        for (int rMin : {1, 2, 5}) {
            LoadedData loaded(scorereference::toText(data), rMin);
            for (const auto &function : SCORING_FUNCTIONS) {
                Scorer expected(reference, function.first, function.second, false);
                Scorer actual(loaded, function.first, function.second, false);
                int differing = 0;
                std::string first;
                for (int child = 0; child < n; child++) {
                    scoring::ScoreMap cache;
                    for (const std::vector<int> &parents : parentSets(n, child, 3)) {
                        const float a = actual.function->calculateScore(child, makeSet(n, parents), cache);
                        const float e = expected.function->calculateScore(child, makeSet(n, parents), cache);
                        if (a != e && differing++ == 0) {
                            first = describe(child, parents);
                        }
                    }
                }
                EXPECT_EQ(differing, 0) << name(function.first, function.second) << ", seed "
                                        << set.seed << ", rMin " << rMin << ", first at " << first;
            }
        }
    }
}

TEST(Scores, WorkedExamples) {
    // BDeu, ess 1: a variable of two values split 3 and 1 over 4 records.
    LoadedData fourRecords({{"x0"}, {"x0"}, {"x1"}, {"x0"}}, 5);
    Scorer bdeu(fourRecords, Kind::BDeu, 1, false);
    scoring::ScoreMap cache;
    const float expected = std::lgamma(1.0f) - std::lgamma(5.0f) + std::lgamma(3.5f) -
                           std::lgamma(0.5f) + std::lgamma(1.5f) - std::lgamma(0.5f);
    EXPECT_NEAR(bdeu.function->calculateScore(0, makeSet(1, {}), cache), expected, 1e-5);

    // BIC with 100 records weighs the parameters with 0.5 ln 100.
    std::vector<std::vector<std::string> > hundred;
    for (int r = 0; r < 100; r++) {
        hundred.push_back({"x" + std::to_string(r % 3), "a" + std::to_string(r % 2),
                           "b" + std::to_string(r % 4)});
    }
    LoadedData loaded(hundred, 5);
    scoring::BICScoringFunction bic(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                    nullptr, false);
    EXPECT_EQ(bic.penaltyWeight, 2.3025851f);
    // 3 values with parents of 2 and 4 values: 2 x 2 x 4 free parameters.
    EXPECT_EQ(bic.t(0, makeSet(3, {1, 2})), 16.0f);
    EXPECT_EQ(bic.t(0, makeSet(3, {})), 2.0f);

    // BDeu, ess 1, a variable of 2 values with parents of 3 and 2 values.
    LoadedData sixConfigurations({{"x0", "p0", "q0"}, {"x1", "p1", "q1"}, {"x0", "p2", "q0"}}, 5);
    scoring::BDeuScoringFunction priors(1, sixConfigurations.network, &sixConfigurations.tree,
                                        nullptr, false);
    scoring::scratch *s = priors.scratchSpace[0];
    priors.lg(makeSet(3, {1, 2}), s);
    EXPECT_FLOAT_EQ(s->a_ij, 1.0f / 6);
    EXPECT_FLOAT_EQ(s->a_ijk, 1.0f / 12);
    EXPECT_FLOAT_EQ(s->lg_ij, std::lgamma(1.0f / 6));
}

TEST(Scores, SingleValuedVariableScoresExactlyZeroForTheEmptySet) {
    LoadedData loaded({{"x", "a"}, {"x", "b"}, {"x", "b"}, {"x", "a"}, {"x", "a"}}, 5);
    for (Kind kind : {Kind::BIC, Kind::fNML, Kind::BDeu}) {
        Scorer scorer(loaded, kind, 1, true);
        scoring::ScoreMap cache;
        EXPECT_EQ(scorer.function->calculateScore(0, makeSet(2, {}), cache), 0.0f)
            << name(kind, 1);
    }
}

// The number of configurations of many parents overflows an int; BDeu's
// prior weights take it in double.
TEST(Scores, BDeuPriorsOfManyParentConfigurations) {
    // 34 variables of 4 values: 4^33 parent configurations of the last one.
    std::vector<std::vector<std::string> > records;
    for (int r = 0; r < 8; r++) {
        std::vector<std::string> fields;
        for (int v = 0; v < 34; v++) {
            fields.push_back("v" + std::to_string((r + v) % 4));
        }
        records.push_back(fields);
    }
    LoadedData loaded(records, 5);
    scoring::BDeuScoringFunction bdeu(1, loaded.network, &loaded.tree, nullptr, false);
    std::vector<int> parents;
    for (int p = 0; p < 33; p++) {
        parents.push_back(p);
    }
    scoring::scratch *s = bdeu.scratchSpace[33];
    bdeu.lg(makeSet(34, parents), s);
    EXPECT_FLOAT_EQ(s->a_ij, static_cast<float>(1 / std::pow(4.0, 33)));
    EXPECT_FLOAT_EQ(s->a_ijk, static_cast<float>(1 / std::pow(4.0, 34)));
    EXPECT_GT(s->a_ij, 0.0f);
}

TEST(Scores, EquivalentSampleSizeMustBeFinitePositive) {
    const std::vector<std::pair<float, std::string> > bad = {
        {0.0f, "'0'"}, {-1.0f, "'-1'"}, {NAN, "'nan'"}, {INFINITY, "'inf'"}, {-INFINITY, "'-inf'"}};
    LoadedData loaded({{"x0"}, {"x1"}}, 5);
    for (const auto &value : bad) {
        SCOPED_TRACE(value.second);
        try {
            scoring::BDeuScoringFunction bdeu(value.first, loaded.network, &loaded.tree, nullptr,
                                              false);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(value.second), std::string::npos)
                << error.what();
        }
    }
    for (float good : {0.1f, 1.0f, 10.0f, 1e-30f}) {
        EXPECT_NO_THROW(scoring::checkEquivalentSampleSize(good)) << good;
    }
}

TEST(Scores, BicParentLimit) {
    struct Case {
        int maxParents;
        int records;
        int limit;
    };
    const std::vector<Case> cases = {
        {9, 1000, 5}, // ln(2000 / ln 1000) = 5.67
        {9, 2, 1},   {9, 3, 1}, {3, 1000, 3},
        // ln 1 = 0: no limit from the record count.
        {9, 1, 9},   {9, 0, 9},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scoring::bicParentLimit(c.maxParents, c.records), c.limit)
            << c.maxParents << " parents, " << c.records << " records";
    }
}

// ---------------------------------------------------------- pruning rules

namespace {

// Variable X (3 values, index 0) with parents A (2 values) and B (4 values),
// 16 records: every combination of A and B once, X = (A + B) mod 3.
std::vector<std::vector<std::string> > xab() {
    std::vector<std::vector<std::string> > records;
    for (int a = 0; a < 2; a++) {
        for (int b = 0; b < 4; b++) {
            for (int copy = 0; copy < 2; copy++) {
                records.push_back({"x" + std::to_string((a + b + copy) % 3), "a" + std::to_string(a),
                                   "b" + std::to_string(b)});
            }
        }
    }
    return records;
}

} // namespace

TEST(PruningRules, BicComparesSubsetScoresWithTheParameterCount) {
    LoadedData loaded(xab(), 5);
    const varset ab = makeSet(3, {1, 2});
    struct Case {
        float subsetScore; // stored for {A}
        bool pruned;
    };
    // t({A, B}) = 16: -15 + 16 > 0 prunes; -16 + 16 = 0 does not.
    for (const Case &c : {Case{-15.0f, true}, Case{-16.0f, false}, Case{-100.0f, false}}) {
        scoring::BICScoringFunction bic(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                        nullptr, true);
        scoring::ScoreMap cache;
        cache[makeSet(3, {})] = -200;
        cache[makeSet(3, {1})] = c.subsetScore;
        cache[makeSet(3, {2})] = -200;
        const float score = bic.calculateScore(0, ab, cache);
        EXPECT_EQ(score == 0.0f, c.pruned) << "subset score " << c.subsetScore << ": " << score;
    }
    // A missing subset prunes its supersets; with the flag clear nothing is
    // pruned.
    scoring::ScoreMap missing;
    missing[makeSet(3, {1})] = -200;
    scoring::BICScoringFunction pruning(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                        nullptr, true);
    EXPECT_EQ(pruning.calculateScore(0, ab, missing), 0.0f);
    scoring::BICScoringFunction plain(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                      nullptr, false);
    EXPECT_LT(plain.calculateScore(0, ab, missing), 0.0f);
}

// With fewer than 8 records the weight 0.5 ln N is below 1 and a parent set
// may beat a subset that scores above -t: such a set must not be pruned.
TEST(PruningRules, BicWithFewRecordsPrunesOnlyDominatedSets) {
    // Two records; P determines X exactly.
    LoadedData loaded({{"x0", "p0"}, {"x1", "p1"}}, 5);
    scoring::BICScoringFunction bic(loaded.network, loaded.recordFile, &loaded.logLikelihood,
                                    nullptr, true);
    scoring::ScoreMap cache;
    const float empty = bic.calculateScore(0, makeSet(2, {}), cache);
    cache[makeSet(2, {})] = empty;
    const float withP = bic.calculateScore(0, makeSet(2, {1}), cache);
    EXPECT_NEAR(empty, 2 * std::log(0.5) - 0.5 * std::log(2.0), 1e-5);
    EXPECT_NEAR(withP, -2 * 0.5 * std::log(2.0), 1e-5);
    EXPECT_GT(withP, empty);
}

TEST(PruningRules, FnmlPrunesBelowAZeroOrMissingSubset) {
    LoadedData loaded(xab(), 5);
    struct Case {
        std::vector<std::pair<std::vector<int>, float> > stored;
        std::vector<int> parents;
        bool pruned;
    };
    const std::vector<Case> cases = {
        // Only the empty set can be stored with 0.0: it prunes all of size 1.
        {{{{}, 0.0f}}, {1}, true},
        {{{{}, -100.0f}}, {1}, false},
        // A missing subset prunes.
        {{{{}, -100.0f}, {{1}, -100.0f}}, {1, 2}, true},
        // A subset whose score plus the regret is above 0.
        {{{{}, -100.0f}, {{1}, -0.01f}, {{2}, -100.0f}}, {1, 2}, true},
        {{{{}, -100.0f}, {{1}, -100.0f}, {{2}, -100.0f}}, {1, 2}, false},
    };
    for (const Case &c : cases) {
        Scorer fnml(loaded, Kind::fNML, 1, true);
        scoring::ScoreMap cache;
        for (const auto &entry : c.stored) {
            cache[makeSet(3, entry.first)] = entry.second;
        }
        const scoring::ScoreMap before = cache;
        const float score = fnml.function->calculateScore(0, makeSet(3, c.parents), cache);
        EXPECT_EQ(score == 0.0f, c.pruned) << "parents of size " << c.parents.size() << ": " << score;
        EXPECT_EQ(cache, before) << "the check leaves the scores as they were";
    }
}

TEST(PruningRules, BdeuPrunesSupersetsOfPrunedSets) {
    LoadedData loaded(xab(), 5);
    scoring::BDeuScoringFunction bdeu(1, loaded.network, &loaded.tree, nullptr, true);
    scoring::ScoreMap cache;
    cache[makeSet(3, {})] = -100;
    cache[makeSet(3, {1})] = -100;
    // {B} is missing (pruned): {A, B} is pruned before any counting.
    EXPECT_EQ(bdeu.calculateScore(0, makeSet(3, {1, 2}), cache), 0.0f);
    cache[makeSet(3, {2})] = -100;
    EXPECT_LT(bdeu.calculateScore(0, makeSet(3, {1, 2}), cache), 0.0f);
}

// A parent set the constraints reject never prunes its supersets; in BIC and
// fNML one store serves all variables, so a set rejected for one variable is
// also passed over when another variable checks it as a subset.
TEST(PruningRules, RejectedSubsetsDoNotPrune) {
    // X, A, B, Y: X requires B (so {A} is rejected for X).
    LoadedData loaded({{"x0", "a0", "b0", "y0"}, {"x1", "a1", "b1", "y1"}, {"x0", "a1", "b0", "y1"},
                       {"x1", "a0", "b1", "y0"}, {"x0", "a0", "b1", "y1"}, {"x1", "a1", "b0", "y0"},
                       {"x0", "a0", "b0", "y0"}, {"x1", "a1", "b1", "y1"}, {"x0", "a1", "b1", "y0"}},
                      5);
    testsupport::TempDir dir;
    std::unique_ptr<scoring::Constraints> constraints(
        scoring::parseConstraints(dir.write("c.txt", "Variable_0 ( Variable_2 )\n"), loaded.network));
    for (Kind kind : {Kind::BIC, Kind::fNML, Kind::BDeu}) {
        SCOPED_TRACE(name(kind, 1));
        Scorer scorer(loaded, kind, 1, true, constraints.get());
        scoring::ScoreMap xCache;
        const varset a = makeSet(4, {1});
        EXPECT_EQ(scorer.function->calculateScore(0, a, xCache), 1.0f);
        EXPECT_EQ(scorer.function->calculateScore(0, a, xCache), 1.0f);
        // {A, B} for X: the rejected {A} is passed over, {B} is stored.
        xCache[makeSet(4, {})] = -100;
        xCache[makeSet(4, {2})] = -100;
        EXPECT_LT(scorer.function->calculateScore(0, makeSet(4, {1, 2}), xCache), 0.0f);

        // Y scores {A, B} without {A} in its map.
        scoring::ScoreMap yCache;
        yCache[makeSet(4, {})] = -100;
        yCache[makeSet(4, {2})] = -100;
        const float y = scorer.function->calculateScore(3, makeSet(4, {1, 2}), yCache);
        if (kind == Kind::BDeu) {
            // BDeu keeps its rejected sets per variable.
            EXPECT_EQ(y, 0.0f);
        } else {
            EXPECT_LT(y, 0.0f);
        }
    }
}

// ------------------------------------------------------------------ regrets

TEST(Regret, KnownValues) {
    struct Case {
        int n;
        int k;
        float value;
    };
    const std::vector<Case> cases = {
        {0, 2, 1.0f},   {1, 2, 2.0f},    {2, 2, 2.5f},    {3, 2, 26.0f / 9},
        {4, 2, 3.21875f}, {5, 2, 3.5104f}, {10, 2, 4.6602159f}, {100, 2, 13.209961f},
        {1000, 2, 40.303211f}, {2, 3, 4.5f}, {2, 4, 7.0f}, {0, 5, 1.0f},
        {7, 1, 1.0f},   {7, 0, 0.0f},    {7, -1, 0.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(scoring::reg(c.n, c.k), c.value) << "reg(" << c.n << ", " << c.k << ")";
    }
    EXPECT_EQ(scoring::reg(1000, 2), scoring::r2_1000[1000]);
    // Beyond the table: the expansion, 40.32302 exactly.
    EXPECT_NEAR(scoring::reg(1001, 2), 40.32304f, 1e-4);
    EXPECT_NEAR(scoring::reg(1001, 2), 40.32302, 1e-4);
    for (int n : {0, 1, 5, 17, 300, 1000, 2500}) {
        EXPECT_FLOAT_EQ(scoring::reg(n, 3), scoring::reg(n, 2) + n) << n;
    }
}

TEST(Regret, BinaryTableMatchesItsFormula) {
    for (int n = 0; n <= 1000; n++) {
        const float expected = static_cast<float>(std::exp(scorereference::logRegret(n, 2)));
        ASSERT_EQ(scoring::r2_1000[n], expected) << "n = " << n;
    }
}

TEST(Regret, MatchesTheDefinition) {
    for (int n = 0; n <= 9; n++) {
        for (int k = 1; k <= 5; k++) {
            const double exact = scorereference::regretByDefinition(n, k);
            EXPECT_NEAR(scoring::reg(n, k), exact, 4 * FLT_EPSILON * exact)
                << "reg(" << n << ", " << k << ")";
        }
    }
}

TEST(Regret, LogRegretStaysFiniteBeyondTheFloatRange) {
    // Bit-identical to logf(reg) wherever reg is finite.
    for (int n : {0, 1, 2, 3, 10, 57, 999, 1000, 1001, 4000}) {
        for (int k = 1; k <= 30; k++) {
            const float regret = scoring::reg(n, k);
            if (std::isfinite(regret)) {
                EXPECT_EQ(scoring::logReg(n, k), std::log(regret)) << n << ", " << k;
            }
        }
    }
    // Regrets too large for a float.
    for (int k : {60, 100, 200}) {
        ASSERT_TRUE(std::isinf(scoring::reg(1000, k))) << k;
        const float logRegret = scoring::logReg(1000, k);
        const double expected = scorereference::logRegret(1000, k);
        EXPECT_TRUE(std::isfinite(logRegret));
        EXPECT_NEAR(logRegret, expected, 1e-5 * expected) << k;
    }
}

TEST(Regret, TableHoldsTheRowsOfTheCardinalitiesInUse) {
    const scoring::LogRegretTable table = scoring::makeLogRegretTable(1500, std::vector<int>{2, 5, 2, 100});
    ASSERT_EQ(table.size(), 101u);
    for (std::size_t k = 0; k < table.size(); k++) {
        const bool used = k == 2 || k == 5 || k == 100;
        ASSERT_EQ(table[k].size(), used ? 1501u : 0u) << k;
        for (std::size_t j = 0; j < table[k].size(); j++) {
            ASSERT_TRUE(std::isfinite(table[k][j])) << k << ", " << j;
            ASSERT_EQ(table[k][j], scoring::logReg(static_cast<int>(j), static_cast<int>(k)));
        }
        if (used) {
            EXPECT_EQ(table[k][0], 0.0f);
        }
    }
}

// A variable of many values: the regrets of its larger counts exceed the
// float range, and its fNML score stays finite and right.
TEST(Regret, FnmlScoreOfAManyValuedVariableIsFinite) {
    std::vector<int> cardinalities = {80, 2};
    const scorereference::Data data = scorereference::randomData(51, cardinalities, 1000);
    ASSERT_TRUE(std::isinf(scoring::reg(1000, 80)));
    LoadedData loaded(scorereference::toText(data), 5);
    Scorer fnml(loaded, Kind::fNML, 1, false);
    for (const std::vector<int> &parents : {std::vector<int>{}, std::vector<int>{1}}) {
        scoring::ScoreMap cache;
        const float score = fnml.function->calculateScore(0, makeSet(2, parents), cache);
        const double expected = scorereference::fnml(data, 0, parents);
        EXPECT_TRUE(std::isfinite(score));
        EXPECT_NEAR(score, expected, tolerance(1000, expected)) << describe(0, parents);
    }
}

TEST(Regret, FnmlRegretSumChecksItsTableRange) {
    scoring::LogRegretTable table = scoring::makeLogRegretTable(3, std::vector<int>{2});
    LoadedData loaded({{"x0"}, {"x1"}}, 5);
    scoring::fNMLScoringFunction fnml(loaded.network, &loaded.logLikelihood, nullptr, &table, false);
    scoring::ParentCounts counts;
    EXPECT_EQ(fnml.t(2, counts), 0.0f);
    counts[0] = 3;
    EXPECT_EQ(fnml.t(2, counts), std::log(scoring::reg(3, 2)));
    EXPECT_THROW(fnml.t(3, counts), std::out_of_range);
    counts[1] = 4;
    EXPECT_THROW(fnml.t(2, counts), std::out_of_range);
}
