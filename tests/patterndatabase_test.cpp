// Static and dynamic pattern databases: partitions, tables, lookups, and
// admissibility of every pattern database against a brute-force remaining
// cost on random small instances.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/CombinedPatternDatabase.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/FilePatternDatabase.h"
#include "heuristics/HeuristicCreator.h"
#include "heuristics/StaticPatternDatabase.h"
#include "heuristics/TopPConstraint.h"
#include "scoring/ScoreCache.h"
#include "support/PatternDatabaseFixtures.h"
#include "support/TestSupport.h"

using namespace fixtures;
using heuristics::DynamicPatternDatabase;
using heuristics::StaticPatternDatabase;

namespace {

// Every variable has only the empty parent set, at cost 1 + v.
Instance emptyParentsOnly(int n) {
    Instance instance;
    instance.n = n;
    for (int v = 0; v < n; v++) {
        instance.sets.push_back({{Set(n), 1.0f + v}});
    }
    return instance;
}

// Runs the action and returns the message of a std::runtime_error it throws, or "(no error)" when
// it returns normally; exceptions of other types are not caught and reach the test.
std::string runtimeErrorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

// ---------------------------------------------------------------- static

struct PartitionCase {
    // One expected split: n variables asked to go into count patterns, the variables of each
    // pattern, and each pattern's table size, which is 2 to the pattern's variable count.
    int n;
    int count;
    std::vector<std::vector<int> > patterns;
    std::vector<std::size_t> tableSizes;
};

TEST(StaticPatternDatabase, ConsecutivePartitionsAndTableSizes) {
    // The consecutive splits take up to ceil(n / count) variables each. For example, 10 in 4 gives
    // 3, 3, 3 and 1, so the tables are 8, 8, 8 and 2. 2 in 3 gives 1, 1 and an empty pattern whose
    // table has the single entry 1.
    const PartitionCase cases[] = {
        {5, 2, {{0, 1, 2}, {3, 4}}, {8, 4}},
        {10, 4, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9}}, {8, 8, 8, 2}},
        {2, 3, {{0}, {1}, {}}, {2, 2, 1}},
        {4, 1, {{0, 1, 2, 3}}, {16}},
    };
    for (const PartitionCase &c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " count=" + std::to_string(c.count));
        Instance instance = emptyParentsOnly(c.n);
        Calculators calculators(instance);
        // The third argument false keeps the consecutive split; the random-partition test below
        // passes true.
        StaticPatternDatabase database(c.n, c.count, false);
        database.initialize(calculators.spgs);
        ASSERT_EQ(database.patterns.size(), c.patterns.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < c.patterns.size(); i++) {
            Set expected(c.n);
            for (int v : c.patterns[i]) {
                expected.set(v);
            }
            EXPECT_EQ(database.patterns[i], expected) << "pattern " << i;
            // A table holds one entry per subset of its pattern, so its size fixes how many
            // subsets were built.
            EXPECT_EQ(database.patternDatabases[i].size(), c.tableSizes[i]) << "table " << i;
            total += c.tableSizes[i];
        }
        // size() is expected to add the entries of every table.
        EXPECT_EQ(database.size(), static_cast<int>(total));
    }
    // An empty pattern's table holds only the empty set.
    Instance instance = emptyParentsOnly(2);
    Calculators calculators(instance);
    StaticPatternDatabase database(2, 3, false);
    database.initialize(calculators.spgs);
    // The third of three patterns over two variables has no variables left, so it is empty.
    ASSERT_EQ(database.patternDatabases[2].size(), 1u);
    EXPECT_EQ(database.patternDatabases[2].at(Set(2)), 0.0f);
}

TEST(StaticPatternDatabase, RejectsCountsBelowOneAndOversizedPatterns) {
    Instance small = emptyParentsOnly(3);
    Calculators smallCalculators(small);
    // Zero and negative counts fail alike, each naming the rejected value in the message.
    for (int count : {0, -2}) {
        StaticPatternDatabase database(3, count, false);
        EXPECT_EQ(runtimeErrorOf([&] { database.initialize(smallCalculators.spgs); }),
                  "Invalid number of pattern databases: '" + std::to_string(count) +
                      "'.  It must be at least 1.");
    }

    // One pattern of 30 variables would need a table of 2^30 entries.
    Instance large = emptyParentsOnly(30);
    Calculators largeCalculators(large);
    // One pattern over all 30 variables is refused before any table is built.
    StaticPatternDatabase consecutive(30, 1, false);
    EXPECT_EQ(runtimeErrorOf([&] { consecutive.initialize(largeCalculators.spgs); }),
              "Pattern too large for a pattern database: '30' variables.  At most 29 are allowed.");
    // Patterns handed in explicitly meet the same 29-variable limit as computed ones.
    StaticPatternDatabase explicitPatterns;
    Set all(30);
    all.set();
    Set none(30);
    EXPECT_EQ(runtimeErrorOf([&] { explicitPatterns.initialize(largeCalculators.spgs, {all}, none, all); }),
              "Pattern too large for a pattern database: '30' variables.  At most 29 are allowed.");
    // 30 variables in two patterns are fine.
    StaticPatternDatabase halves(30, 2, false);
    halves.initialize(largeCalculators.spgs);
    // Two consecutive patterns of 15 variables each give 2 * 2^15 = 65536 entries.
    EXPECT_EQ(halves.size(), 2 * (1 << 15));
}

TEST(StaticPatternDatabase, SingleVariableTablesHoldTheBestCostAmongAllOthers) {
    const int n = 3;
    Instance instance;
    instance.n = n;
    instance.sets = {
        {{Set(n), 5.0f}, {makeSet(n, {1, 2}), 2.0f}},
        {{Set(n), 4.0f}, {makeSet(n, {0}), 3.0f}},
        {{Set(n), 1.0f}},
    };
    Calculators calculators(instance);
    StaticPatternDatabase database(n, 3, false);
    database.initialize(calculators.spgs);
    // Each value is the variable's best cost with every other variable allowed as a parent.
    // Variable 0 takes {1,2} at 2 over the empty set at 5, and variable 1 takes {0} at 3 over 4.
    // Variable 2 has only its empty set at 1.
    const float expected[] = {2.0f, 3.0f, 1.0f};
    for (int v = 0; v < n; v++) {
        const auto &table = database.patternDatabases[v];
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table.at(Set(n)), 0.0f);
        EXPECT_EQ(table.at(makeSet(n, {v})), expected[v]);
    }
}

TEST(StaticPatternDatabase, LookupSetsCompleteOnlyWhenOnePatternHoldsTheRest) {
    // A fixed seed keeps the random instance, and so the brute-force values, the same on every
    // run.
    std::mt19937 rng(7);
    Instance instance = randomInstance(rng, 6);
    Calculators calculators(instance);
    StaticPatternDatabase database(6, 2, false); // {0,1,2} and {3,4,5}
    database.initialize(calculators.spgs);

    Set all(6);
    all.set();
    bool complete = false;
    // With every variable placed, nothing remains: the estimate is 0 and exact.
    EXPECT_EQ(database.h(all, complete), 0.0f);
    EXPECT_TRUE(complete);

    // Remaining {4, 5} lies in the second pattern: exact, whatever the first
    // pattern's table says.
    Set U = makeSet(6, {0, 1, 2, 3});
    complete = false;
    float value = database.h(U, complete);
    EXPECT_TRUE(complete);
    double exact = bruteForceRemaining(instance, U);
    // An unreachable remainder has an infinite brute-force cost, which the database reports as
    // FLT_MAX.
    if (std::isinf(exact)) {
        EXPECT_EQ(value, FLT_MAX);
    } else {
        EXPECT_NEAR(value, exact, 1e-4);
    }

    // Remaining {2, 3} spans both patterns: a sum, and not complete.
    U = makeSet(6, {0, 1, 4, 5});
    complete = false;
    database.h(U, complete);
    EXPECT_FALSE(complete);
}

TEST(StaticPatternDatabase, LookupsAnswerWhatTheTablesHold) {
    // For every placed set: the sum of the tables' values of the pattern
    // parts still to place, or one table's value alone when its pattern holds
    // everything still to place, exactly as the tables give them; a key a
    // table lacks reads 0 and is added to it.
    std::mt19937 rng(21);
    for (int round = 0; round < 12; round++) {
        // Over the rounds n runs from 3 to 8 and the count from 1 to 3, and odd rounds use random
        // partitions.
        const int n = 3 + round % 6;
        Instance instance = randomInstance(rng, n);
        Calculators calculators(instance);
        StaticPatternDatabase database(n, 1 + round % 3, round % 2 == 1);
        database.initialize(calculators.spgs);
        // Every fourth round, starting at round 3, removes the first table's full-pattern key. The
        // lookup with bits = 0 asks for that key.
        if (round % 4 == 3) {
            // A key the first table no longer holds.
            database.patternDatabases[0].erase(database.patterns[0]);
        }
        // Taken after the erase, so the check at the end counts only entries added by the lookups.
        const std::size_t before = database.patternDatabases[0].size();
        // Each bits value from 0 to 2^n - 1 stands for one placed set U, with bit v set when
        // variable v is placed.
        for (unsigned bits = 0; bits < (1u << n); bits++) {
            Set U(n);
            for (int v = 0; v < n; v++) {
                U[v] = (bits >> v) & 1u;
            }
            bool expectedComplete = false;
            float expected = 0;
            for (std::size_t i = 0; i < database.patterns.size(); i++) {
                // The part of pattern i that is still to place is the key into that pattern's
                // table.
                const Set key = database.patterns[i] & ~U;
                const auto it = database.patternDatabases[i].find(key);
                const float value = it == database.patternDatabases[i].end() ? 0.0f : it->second;
                // When the key equals everything still to place, that one table answers alone and
                // exactly. Values summed from earlier patterns are discarded.
                if (key == ~U) {
                    expectedComplete = true;
                    expected = value;
                    break;
                }
                // Otherwise the pattern's value is combined into the running total with
                // heuristics::addCost.
                expected = heuristics::addCost(expected, value);
            }
            bool complete = false;
            ASSERT_EQ(database.h(U, complete), expected) << round << " " << bits;
            ASSERT_EQ(complete, expectedComplete) << round << " " << bits;
        }
        // Only the erased key is missing, so exactly one entry comes back, and only in the rounds
        // that erased it.
        EXPECT_EQ(database.patternDatabases[0].size(), before + (round % 4 == 3 ? 1 : 0)) << round;
    }
}

TEST(StaticPatternDatabase, UsesAncestorsAsParentsAndCoversOnlyTheGivenSet) {
    const int n = 3;
    Instance instance;
    instance.n = n;
    instance.sets = {
        {{Set(n), 5.0f}, {makeSet(n, {2}), 1.0f}},
        {{Set(n), 2.0f}},
        {{Set(n), 7.0f}},
    };
    Calculators calculators(instance);
    Set ancestors = makeSet(n, {2});
    Set scc = makeSet(n, {0, 1});
    // Variable 2 is an ancestor: it may be used as a parent but is not itself in any pattern, so
    // the only pattern is the scc {0,1}.
    StaticPatternDatabase database(n, 1, false, ancestors, scc);
    database.initialize(calculators.spgs);
    ASSERT_EQ(database.patterns.size(), 1u);
    EXPECT_EQ(database.patterns[0], scc);
    // Variable 0 takes its ancestor parent {2} at 1 instead of the empty set at 5. Placing both
    // then costs 1 + 2 = 3.
    EXPECT_EQ(database.patternDatabases[0].at(makeSet(n, {0})), 1.0f);
    EXPECT_EQ(database.patternDatabases[0].at(scc), 3.0f);
}

// A key reached first by a path of total cost 0 and then by a dearer path
// keeps the 0: a zero cost is a value, not a missing entry. Both labellings
// are tried so that either iteration order of the layer meets the cheap
// path first.
TEST(StaticPatternDatabase, ZeroCostPathIsNotReplacedByADearerOne) {
    // The cheap variable is labelled 0 in one pass and 1 in the other.
    for (int first : {0, 1}) {
        int second = 1 - first;
        Instance instance;
        instance.n = 2;
        instance.sets.resize(2);
        // The cheap variable costs 0 alone. The other costs 5 alone, or 0 with the cheap one as
        // its parent, so the best total is 0.
        instance.sets[first] = {{Set(2), 0.0f}};
        instance.sets[second] = {{Set(2), 5.0f}, {makeSet(2, {first}), 0.0f}};
        Calculators calculators(instance);
        StaticPatternDatabase database(2, 1, false);
        database.initialize(calculators.spgs);
        bool complete = false;
        EXPECT_EQ(database.h(Set(2), complete), 0.0f) << "labelling " << first;
        EXPECT_TRUE(complete);
    }
}

TEST(StaticPatternDatabase, RandomPartitionsAreValidAndDifferBetweenDatabases) {
    const int n = 12;
    Instance instance = emptyParentsOnly(n);
    Calculators calculators(instance);
    std::vector<std::vector<Set> > partitions;
    for (int k = 0; k < 2; k++) {
        // The database is built twice in a row. The two random partitions differ because the
        // random draws advance between builds.
        StaticPatternDatabase database(n, 3, true);
        database.initialize(calculators.spgs);
        ASSERT_EQ(database.patterns.size(), 3u);
        Set covered(n);
        for (const Set &pattern : database.patterns) {
            // 12 variables in 3 random patterns give 4 variables each, and each table has 2^4 = 16
            // entries.
            EXPECT_EQ(pattern.count(), 4u);
            EXPECT_FALSE(pattern.intersects(covered));
            covered |= pattern;
            // The pattern's index comes from its address in the patterns vector.
            EXPECT_EQ(database.patternDatabases[&pattern - &database.patterns[0]].size(), 16u);
        }
        EXPECT_TRUE(covered.all());
        partitions.push_back(database.patterns);
    }
    EXPECT_NE(partitions[0], partitions[1]);
}

// More patterns than variables to cover: the patterns past the covered
// variables are empty, draw nothing and add 0 to every lookup. Any such count
// gives the database of n + 1 patterns (built by the same code, where the
// empty pattern is built as it stands), with each further empty table counted
// by size(); an absurd count must not build a table per pattern.
TEST(StaticPatternDatabase, CountsBeyondTheCoveredVariablesGiveTheSameDatabase) {
    const int n = 5;
    std::mt19937 rng(17);
    Instance instance = randomInstance(rng, n);
    Calculators calculators(instance);
    struct Cover {
        Set ancestors;
        Set scc;
    };
    // The first cover has no ancestors and all five variables in the scc. The second has ancestor
    // 0 and scc {1, 3, 4}.
    const Cover covers[] = {
        {Set(n), Set(n).set()},
        {makeSet(n, {0}), makeSet(n, {1, 3, 4})},
    };
    for (const Cover &cover : covers) {
        Set ancestors = cover.ancestors;
        Set scc = cover.scc;
        // One more pattern than there are scc variables is enough to give at least one empty
        // pattern.
        const int enough = static_cast<int>(scc.count()) + 1;
        for (bool random : {false, true}) {
            // Reseeding before each build lets the rand() call after it show whether the build
            // drew the same number of random values.
            srand(7);
            StaticPatternDatabase reference(n, enough, random, ancestors, scc);
            reference.initialize(calculators.spgs);
            const int nextDraw = rand();
            const long long referenceSize = reference.size();
            // Counts range from one past enough up to the largest int, so the size arithmetic must
            // not overflow.
            for (int count : {enough + 1, 1000000, 2147483647}) {
                SCOPED_TRACE("scc " + std::to_string(scc.count()) + (random ? ", random" : "") +
                             ", count " + std::to_string(count));
                srand(7);
                StaticPatternDatabase database(n, count, random, ancestors, scc);
                database.initialize(calculators.spgs);
                EXPECT_EQ(rand(), nextDraw) << "the same random draws";
                // The requested count is kept as given, even though the extra patterns add no
                // tables beyond the reference's.
                EXPECT_EQ(database.patternDatabaseCount, count);
                EXPECT_EQ(database.patterns, reference.patterns);
                EXPECT_EQ(database.patternDatabases, reference.patternDatabases);
                // Every further pattern's table holds the empty set; the sum is
                // capped at the largest int.
                EXPECT_EQ(database.size(),
                          static_cast<int>(std::min<long long>(
                              INT_MAX, referenceSize + (count - static_cast<long long>(enough)))));
                for (const Set &U : allSubsets(n)) {
                    bool completeReference = false;
                    bool complete = false;
                    EXPECT_EQ(database.h(U, complete), reference.h(U, completeReference));
                    EXPECT_EQ(complete, completeReference);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- dynamic

TEST(DynamicPatternDatabase, PatternSizeZeroKeepsOnlyTheEmptyPattern) {
    Instance instance = emptyParentsOnly(3);
    Calculators calculators(instance);
    // With pattern size 0 only the empty pattern exists, so the full and pruned sizes both print
    // as 1.
    DynamicPatternDatabase database(3, 0, false);
    testing::internal::CaptureStdout();
    database.initialize(calculators.spgs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Full pattern database size: 1\nPruned pattern database size: 1\n");
    ASSERT_EQ(database.size(), 1);
    EXPECT_EQ(database.patterns[0].first, Set(3));
    bool complete = false;
    EXPECT_EQ(database.h(Set(3), complete), 0.0f);
    // A lookup answered only by the empty pattern is not exact.
    EXPECT_FALSE(complete);
}

TEST(DynamicPatternDatabase, PatternSizeOneKeepsEverySingleVariable) {
    std::mt19937 rng(3);
    Instance instance = randomInstance(rng, 5);
    Calculators calculators(instance);
    DynamicPatternDatabase database(5, 1, false);
    testing::internal::CaptureStdout();
    database.initialize(calculators.spgs);
    // The captured size lines are discarded; only the patterns are checked here.
    testing::internal::GetCapturedStdout();
    // Five single-variable patterns plus the empty pattern make six.
    ASSERT_EQ(database.size(), 6);
    Set all(5);
    all.set();
    for (int v = 0; v < 5; v++) {
        bool found = false;
        for (const auto &pattern : database.patterns) {
            if (pattern.first == makeSet(5, {v})) {
                found = true;
                double expected = bestCost(instance, v, all);
                // Each single's value is the variable's best cost with all other variables
                // available. An infinite cost is stored as FLT_MAX.
                EXPECT_EQ(pattern.second, std::isinf(expected) ? FLT_MAX : static_cast<float>(expected));
            }
        }
        EXPECT_TRUE(found) << "variable " << v;
    }
}

// After n layers every variable has been removed and the layers are empty:
// any larger pattern size gives the same database, and an absurd one must
// not loop over empty layers.
TEST(DynamicPatternDatabase, PatternSizesBeyondTheVariablesGiveTheSameDatabase) {
    const int n = 4;
    std::mt19937 rng(23);
    Instance instance = randomInstance(rng, n);
    Calculators calculators(instance);
    DynamicPatternDatabase reference(n, n, false);
    testing::internal::CaptureStdout();
    reference.initialize(calculators.spgs);
    const std::string referenceOutput = testing::internal::GetCapturedStdout();
    // One past n and the largest int must both print the same sizes and keep the same patterns.
    for (int size : {n + 1, 2147483647}) {
        SCOPED_TRACE("pattern size " + std::to_string(size));
        DynamicPatternDatabase database(n, size, false);
        testing::internal::CaptureStdout();
        database.initialize(calculators.spgs);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), referenceOutput);
        EXPECT_EQ(database.patterns, reference.patterns);
        for (const Set &U : allSubsets(n)) {
            bool complete = false;
            // The same complete flag serves both calls, so only the values are compared.
            EXPECT_EQ(database.h(U, complete), reference.h(U, complete));
        }
    }
}

TEST(DynamicPatternDatabase, DropsPairsThatGainNothingAndOrdersByGain) {
    const int n = 2;
    // Once 0 is placed after 1, 1 placed before it gets no better parents
    // than alone: the pair gains nothing along that path and is dropped.
    Instance redundant;
    redundant.n = n;
    // Variable 0 costs 3 whatever is placed. Variable 1 costs 2 alone or 1 after 0. The pair's
    // best order costs 3 + 1 = 4, the same as the singles' 3 + 1, so it gains nothing.
    redundant.sets = {{{Set(n), 3.0f}}, {{Set(n), 2.0f}, {makeSet(n, {0}), 1.0f}}};
    Calculators redundantCalculators(redundant);
    DynamicPatternDatabase dropped(n, 2, false);
    testing::internal::CaptureStdout();
    dropped.initialize(redundantCalculators.spgs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Full pattern database size: 4\nPruned pattern database size: 3\n");
    for (const auto &pattern : dropped.patterns) {
        EXPECT_LE(pattern.first.count(), 1u);
    }

    // Each variable prefers the other as parent: the pair gains 1 over its
    // members taken one by one, is kept and comes first.
    Instance kept;
    kept.n = n;
    // The singles cost 1 each with the other as parent, 2 in all. The pair's best order places 1
    // first at 2 and then 0 at 1, for 3, a gain of 1.
    kept.sets = {{{Set(n), 3.0f}, {makeSet(n, {1}), 1.0f}}, {{Set(n), 2.0f}, {makeSet(n, {0}), 1.0f}}};
    Calculators keptCalculators(kept);
    DynamicPatternDatabase database(n, 2, false);
    testing::internal::CaptureStdout();
    database.initialize(keptCalculators.spgs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Full pattern database size: 4\nPruned pattern database size: 4\n");
    ASSERT_EQ(database.size(), 4);
    // The pair has the larger gain, so it is stored before the single-variable patterns.
    EXPECT_EQ(database.patterns[0].first, makeSet(n, {0, 1}));
    EXPECT_EQ(database.patterns[0].second, 3.0f);
    bool complete = false;
    EXPECT_EQ(database.h(Set(n), complete), 3.0f);
    EXPECT_EQ(bruteForceRemaining(kept, Set(n)), 3.0);
}

TEST(DynamicPatternDatabase, GreedyLookupTakesPatternsInStoredOrder) {
    DynamicPatternDatabase database(3, 2, false);
    // The patterns are set by hand in this order, without initialize.
    database.patterns = {{makeSet(3, {0, 1}), 5.0f}, {makeSet(3, {1, 2}), 6.0f}, {makeSet(3, {2}), 1.0f}};
    bool complete = false;
    // With nothing placed, {0,1} is taken for 5 and {1,2} is skipped because it shares variable 1.
    // {2} adds 1, for 6.
    EXPECT_EQ(database.h(Set(3), complete), 6.0f);
    // With 0 placed, {0,1} is no longer wholly to place and is skipped. {1,2} gives 6, and {2}
    // then overlaps it.
    EXPECT_EQ(database.h(makeSet(3, {0}), complete), 6.0f);
    EXPECT_EQ(database.h(makeSet(3, {0, 1, 2}), complete), 0.0f);
    EXPECT_FALSE(complete);

    testing::internal::CaptureStdout();
    database.print();
    // Each pattern prints as its bitset with the highest index first, so {0,1} over three
    // variables reads 011. A tab and the value follow, and the list is wrapped in brackets.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[011\t5.000000\n110\t6.000000\n100\t1.000000\n]");
}

TEST(DynamicPatternDatabase, SumsOfImpossiblePlacementsStayFinite) {
    // Neither variable has a parent set without the other: every placement
    // of both is impossible, and the estimates say so with FLT_MAX, never
    // with infinity or NaN.
    const int n = 2;
    Instance instance;
    instance.n = n;
    // Each variable's only parent set is the other variable, so neither can be placed first.
    instance.sets = {{{makeSet(n, {1}), 1.0f}}, {{makeSet(n, {0}), 1.0f}}};
    Calculators calculators(instance);
    DynamicPatternDatabase database(n, 2, false);
    testing::internal::CaptureStdout();
    database.initialize(calculators.spgs);
    testing::internal::GetCapturedStdout();
    bool complete = false;
    float value = database.h(Set(n), complete);
    EXPECT_FALSE(std::isnan(value));
    // At most FLT_MAX rules out infinity.
    EXPECT_LE(value, FLT_MAX);
    StaticPatternDatabase single(n, 1, false);
    single.initialize(calculators.spgs);
    // One pattern holding both variables sees that no order works and reports FLT_MAX.
    EXPECT_EQ(single.h(Set(n), complete), FLT_MAX);
    StaticPatternDatabase separate(n, 2, false);
    separate.initialize(calculators.spgs);
    complete = false;
    // Separate singles let each variable use the other as parent, so the estimate is 1 + 1 = 2.
    EXPECT_EQ(separate.h(Set(n), complete), 2.0f);

    // Two variables without any stored parent set: sums of two FLT_MAX
    // values stay FLT_MAX.
    Instance unplaceable;
    unplaceable.n = 3;
    // Variables 0 and 1 have no stored parent sets at all, and only variable 2 can be placed.
    unplaceable.sets = {{}, {}, {{Set(3), 1.0f}}};
    Calculators unplaceableCalculators(unplaceable);
    StaticPatternDatabase singles(3, 3, false);
    singles.initialize(unplaceableCalculators.spgs);
    complete = false;
    // Two FLT_MAX singles plus 1 must add up to FLT_MAX, not overflow to infinity.
    EXPECT_EQ(singles.h(Set(3), complete), FLT_MAX);
    for (int size : {1, 2}) {
        DynamicPatternDatabase dynamic(3, size, false);
        testing::internal::CaptureStdout();
        dynamic.initialize(unplaceableCalculators.spgs);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dynamic.h(Set(3), complete), FLT_MAX) << "size " << size;
    }
}

// ---------------------------------------------------------------- admissibility

struct HeuristicCase {
    // The type name and its argument string, passed as they are to heuristics::create.
    std::string type;
    std::string argument;
};

// Every estimate is at most the brute-force remaining cost, and exact when
// the database says it is complete.
void expectAdmissible(heuristics::Heuristic &heuristic, const Instance &instance,
                      const std::vector<Set> &subsets, const std::vector<double> &exact) {
    // Estimates must be real numbers in [0, FLT_MAX].
    for (std::size_t k = 0; k < subsets.size(); k++) {
        bool complete = false;
        float value = heuristic.h(subsets[k], complete);
        SCOPED_TRACE("U=" + std::to_string(subsets[k].to_ulong()));
        ASSERT_FALSE(std::isnan(value));
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, FLT_MAX);
        // For an unreachable remainder any estimate is a lower bound, but a complete one must say
        // FLT_MAX.
        if (std::isinf(exact[k])) {
            if (complete) {
                EXPECT_EQ(value, FLT_MAX);
            }
            continue;
        }
        // The tolerance grows with the cost. For example, an exact cost of 10 allows up to 10 +
        // 0.0011.
        ASSERT_LE(value, exact[k] + 1e-4 * (1 + exact[k]));
        if (complete) {
            EXPECT_NEAR(value, exact[k], 1e-4 * (1 + exact[k]));
        }
    }
    (void)instance;
}

TEST(PatternDatabaseAdmissibility, EveryDatabaseStaysBelowTheBruteForceRemainingCost) {
    std::mt19937 rng(2024);
    testsupport::TempDir dir;
    for (int round = 0; round < 40; round++) {
        // n cycles from 2 to 7 over the 40 rounds.
        int n = 2 + round % 6;
        Instance instance = randomInstance(rng, n);
        std::vector<Set> subsets = allSubsets(n);
        std::vector<double> exact;
        for (const Set &U : subsets) {
            exact.push_back(bruteForceRemaining(instance, U));
        }

        // A file of one static line of random disjoint groups, one dynamic
        // line and one more static line.
        std::vector<int> order(n);
        for (int v = 0; v < n; v++) {
            order[v] = v;
        }
        // The variables are shuffled into a random order, which the file's static groups then
        // follow.
        std::shuffle(order.begin(), order.end(), rng);
        std::ostringstream file;
        file << "# random groups\ns";
        for (int v = 0; v < n; v++) {
            // A ";" comes before every third variable and a "," before the others. For example,
            // order 3,1,4,0,2 writes "s;3,1,4;0,2".
            file << (v % 3 == 0 ? ";" : ",") << order[v];
        }
        // A dynamic line with argument 2 follows, then a static line holding only the first
        // shuffled variable.
        file << "\nd;2\ns;" << order[0] << "\n";
        std::string fileName = dir.write("patterns" + std::to_string(round), file.str());

        std::vector<HeuristicCase> cases = {
            {"static", "1"},        {"static", "2"},       {"static", "3"},
            {"static_random", "2"}, {"static_random", "3"}, {"dynamic", "0"},
            {"dynamic", "1"},       {"dynamic", "2"},      {"dynamic", "3"},
            {"file", fileName},     {"combined", "2,2,3"}, {"combined", "3,3,1"},
        };
        for (const HeuristicCase &c : cases) {
            SCOPED_TRACE("round " + std::to_string(round) + ", n=" + std::to_string(n) + ", " + c.type +
                         " " + c.argument);
            // Each case gets its own calculators built from the instance.
            Calculators calculators(instance);
            // Standard output is captured so that printing during construction does not reach the
            // test log.
            testing::internal::CaptureStdout();
            std::unique_ptr<heuristics::Heuristic> heuristic(
                heuristics::create(c.type, c.argument, calculators.spgs));
            testing::internal::GetCapturedStdout();
            expectAdmissible(*heuristic, instance, subsets, exact);
        }
    }
}

// The same check over the suite's own calculators, built by their factory
// from a score cache. The tree calculator answers no query by position, so
// the databases that need one pass its error on.
TEST(PatternDatabaseAdmissibility, HoldsWithTheSuitesCalculators) {
    std::mt19937 rng(77);
    testsupport::TempDir dir;
    int treeRounds = 0;
    for (int round = 0; round < 12; round++) {
        int n = 3 + round % 4;
        Instance instance = randomInstance(rng, n);
        // The cache is filled with every stored parent set and score of the instance.
        scoring::ScoreCache cache;
        cache.setVariableCount(n);
        bool everyEmptySet = true;
        for (int v = 0; v < n; v++) {
            bool hasEmpty = false;
            for (const auto &entry : instance.sets[v]) {
                (*cache.getScores(v))[entry.first] = entry.second;
                // none() marks the empty parent set.
                hasEmpty = hasEmpty || entry.first.none();
            }
            everyEmptySet = everyEmptySet && hasEmpty;
        }
        std::vector<Set> subsets = allSubsets(n);
        std::vector<double> exact;
        for (const Set &U : subsets) {
            exact.push_back(bruteForceRemaining(instance, U));
        }
        // The file holds a static pattern {0,1} and a static pattern holding the last variable.
        std::string file = dir.write("p" + std::to_string(round), "s;0,1\ns;" + std::to_string(n - 1) + "\n");

        std::vector<std::string> types = {"list", "bitwise"};
        if (everyEmptySet) {
            // The tree calculator needs every variable's empty parent set.
            types.push_back("tree");
            treeRounds++;
        }
        for (const std::string &type : types) {
            // The factory returns raw pointers that this loop deletes after the cases.
            std::vector<bestscorecalculators::BestScoreCalculator *> spgs =
                bestscorecalculators::create(type, cache);
            std::vector<HeuristicCase> cases = {
                {"static", "2"}, {"static_random", "2"}, {"file", file}, {"dynamic", "2"}, {"combined", "2,2,2"}};
            for (const HeuristicCase &c : cases) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + type + " calculators, " + c.type);
                // The dynamic and combined databases are the ones expected to fail with the tree
                // calculator.
                bool byPosition = c.type == "dynamic" || c.type == "combined";
                testing::internal::CaptureStdout();
                if (type == "tree" && byPosition) {
                    // If create unexpectedly returns, the database is deleted inside the lambda
                    // and the message reads "(no error)".
                    EXPECT_EQ(runtimeErrorOf([&] { delete heuristics::create(c.type, c.argument, spgs); }),
                              "Sparse parent trees do not support retrieving scores by index.");
                    // Captured output is released before moving to the next case.
                    testing::internal::GetCapturedStdout();
                    continue;
                }
                std::unique_ptr<heuristics::Heuristic> heuristic(heuristics::create(c.type, c.argument, spgs));
                testing::internal::GetCapturedStdout();
                expectAdmissible(*heuristic, instance, subsets, exact);
            }
            if (type == "tree") {
                // The top-p constraint asks for parents by index, which the tree calculator
                // refuses with its own message.
                heuristics::TopPConstraint constraint;
                EXPECT_EQ(runtimeErrorOf([&] { constraint.findParentSets(spgs, 1); }),
                          "Sparse parent lists do not support retrieving parents by index.");
            }
            for (auto *calculator : spgs) {
                delete calculator;
            }
        }
    }
    // Guards against every random round lacking an empty set, which would leave the tree
    // calculator untested.
    EXPECT_GT(treeRounds, 0);
}

} // namespace
