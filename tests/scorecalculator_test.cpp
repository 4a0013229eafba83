// The score calculator: enumeration by size, the time limit, end-of-scoring
// pruning, and the soundness of the scoring functions' pruning rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scoring/BDeuScoringFunction.h"
#include "scoring/BICScoringFunction.h"
#include "scoring/Constraints.h"
#include "scoring/RegretTables.h"
#include "scoring/ScoreCalculator.h"
#include "scoring/fNMLScoringFunction.h"
#include "support/ScoreLibrary.h"
#include "support/ScoreReference.h"
#include "support/TestSupport.h"

using scoring::ScoreCalculator;
using scoring::ScoreMap;
using testsupport::Kind;
using testsupport::LoadedData;
using testsupport::makeSet;
using testsupport::Scorer;
using testsupport::SCORING_FUNCTIONS;

namespace {

// A scoring function that records the parent sets it is asked for and
// answers with a given rule.
class StubFunction : public scoring::ScoringFunction {
public:
    template <class Answer> explicit StubFunction(Answer rule) : answer(rule) {}
    float calculateScore(int, varset parents, ScoreMap &) override {
        calls.push_back(parents);
        return answer(parents);
    }
    std::vector<varset> calls;
    std::function<float(const varset &)> answer;
};

float negativeSize(const varset &set) { return -1.0f - static_cast<float>(set.count()); }

std::string text(const varset &set) {
    std::string out = "{";
    for (std::size_t v = set.find_first(); v != varset::npos; v = set.find_next(v)) {
        out += " " + std::to_string(v);
    }
    return out + " }";
}

} // namespace

// --------------------------------------------------------------- enumeration

TEST(ScoreCalculatorEnumeration, SetsBySizeThenNumber) {
    StubFunction stub(negativeSize);
    ScoreCalculator calculator(&stub, 2, 4, 0, nullptr);
    ScoreMap cache;
    testing::internal::CaptureStdout();
    calculator.calculateScores(1, cache);
    const std::string out = testing::internal::GetCapturedStdout();

    const std::vector<varset> expected = {makeSet(4, {}),     makeSet(4, {0}),    makeSet(4, {2}),
                                          makeSet(4, {3}),    makeSet(4, {0, 2}), makeSet(4, {0, 3}),
                                          makeSet(4, {2, 3})};
    EXPECT_EQ(stub.calls, expected);
    EXPECT_EQ(out, "variableCount = 4\nvariableCount = 4\n");
    EXPECT_EQ(calculator.getHighestCompletedLayer(), 2);
    EXPECT_EQ(cache.size(), 7u);
}

TEST(ScoreCalculatorEnumeration, EveryParentSetOnceUpToTheLimit) {
    struct Case {
        int n;
        int maxParents;
        int variable;
    };
    const std::vector<Case> cases = {{6, 6, 0}, {6, 3, 5}, {6, 6, 3}, {3, 5, 1},
                                     {1, 2, 0}, {64, 2, 0}, {64, 2, 63}, {64, 1, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", limit " + std::to_string(c.maxParents) +
                     ", variable " + std::to_string(c.variable));
        StubFunction stub(negativeSize);
        ScoreCalculator calculator(&stub, c.maxParents, c.n, 0, nullptr);
        ScoreMap cache;
        testing::internal::CaptureStdout();
        calculator.calculateScores(c.variable, cache);
        const std::string printed = testing::internal::GetCapturedStdout();

        // Independently: all sets without the variable, by size, then by
        // number.
        std::vector<std::pair<int, std::vector<int> > > sets;
        std::function<void(int, std::vector<int> &)> grow = [&](int next, std::vector<int> &set) {
            if (static_cast<int>(set.size()) <= c.maxParents) {
                sets.push_back({static_cast<int>(set.size()), set});
            }
            for (int v = next; v < c.n && static_cast<int>(set.size()) < c.maxParents; v++) {
                if (v == c.variable) {
                    continue;
                }
                set.push_back(v);
                grow(v + 1, set);
                set.pop_back();
            }
        };
        std::vector<int> start;
        grow(0, start);
        std::vector<varset> expected;
        for (const auto &entry : sets) {
            expected.push_back(makeSet(c.n, entry.second));
        }
        std::stable_sort(expected.begin(), expected.end(), [](const varset &a, const varset &b) {
            return a.count() != b.count() ? a.count() < b.count() : a < b;
        });
        EXPECT_EQ(stub.calls, expected);
        EXPECT_EQ(cache.size(), expected.size());
        EXPECT_EQ(calculator.parentSetCount(), expected.size());

        // The same enumeration in consecutive parts, each from its own
        // calculator: the parts together ask for every set once, in order,
        // and keep what the whole keeps; only the first part prints.
        const std::uint64_t total = expected.size();
        for (std::uint64_t parts : {std::uint64_t(1), std::uint64_t(2), std::uint64_t(7), total + 2}) {
            StubFunction partStub(negativeSize);
            std::vector<scoring::ScoredParentSet> kept;
            for (std::uint64_t p = 0; p < parts; p++) {
                ScoreCalculator part(&partStub, c.maxParents, c.n, 0, nullptr);
                testing::internal::CaptureStdout();
                const std::uint64_t from = total * p / parts;
                const std::uint64_t to = total * (p + 1) / parts;
                part.calculateScores(c.variable, from, to, kept);
                const std::string out = testing::internal::GetCapturedStdout();
                EXPECT_EQ(part.getHighestCompletedLayer(), calculator.getHighestCompletedLayer());
                EXPECT_EQ(out, from == 0 && to > 0 ? printed : "") << "part " << p << " of " << parts;
            }
            EXPECT_EQ(partStub.calls, expected) << parts << " parts";
            ASSERT_EQ(kept.size(), expected.size()) << parts << " parts";
            for (std::size_t i = 0; i < kept.size(); i++) {
                EXPECT_EQ(varset(c.n, kept[i].parents), expected[i]);
                EXPECT_EQ(kept[i].score, negativeSize(expected[i]));
            }
        }
    }
}

TEST(ScoreCalculatorEnumeration, WhatIsStored) {
    struct Case {
        float emptyAnswer;
        float otherAnswer;
        bool emptyStored;
        bool othersStored;
    };
    // The empty set is stored below 1.0, other sets below 0.0.
    const std::vector<Case> cases = {{0.0f, 0.0f, true, false},
                                     {1.0f, 1.0f, false, false},
                                     {0.5f, 0.5f, true, false},
                                     {-3.0f, -2.0f, true, true}};
    for (const Case &c : cases) {
        StubFunction stub(
            [&](const varset &set) { return set.none() ? c.emptyAnswer : c.otherAnswer; });
        ScoreCalculator calculator(&stub, 2, 3, 0, nullptr);
        ScoreMap cache;
        testing::internal::CaptureStdout();
        calculator.calculateScores(0, cache);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cache.count(makeSet(3, {})), c.emptyStored ? 1u : 0u) << c.emptyAnswer;
        EXPECT_EQ(cache.size(), (c.emptyStored ? 1u : 0u) + (c.othersStored ? 3u : 0u))
            << c.otherAnswer;
        if (c.emptyStored) {
            EXPECT_EQ(cache[makeSet(3, {})], c.emptyAnswer);
        }
    }
}

TEST(ScoreCalculatorEnumeration, NoParentLimitScoresOnlyTheEmptySet) {
    for (int limit : {0, -1}) {
        StubFunction stub(negativeSize);
        ScoreCalculator calculator(&stub, limit, 5, 0, nullptr);
        ScoreMap cache;
        testing::internal::CaptureStdout();
        calculator.calculateScores(2, cache);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(stub.calls, std::vector<varset>({makeSet(5, {})}));
        EXPECT_EQ(calculator.getHighestCompletedLayer(), 0);
    }
}

TEST(ScoreCalculatorEnumeration, MoreThanSixtyFourVariablesAreRefused) {
    StubFunction stub(negativeSize);
    EXPECT_NO_THROW(ScoreCalculator(&stub, 1, 64, 0, nullptr));
    try {
        ScoreCalculator calculator(&stub, 1, 65, 0, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("'65'"), std::string::npos) << error.what();
    }
    EXPECT_THROW(scoring::checkVariableCount(100), std::runtime_error);
    EXPECT_NO_THROW(scoring::checkVariableCount(64));
    EXPECT_TRUE(stub.calls.empty());
}

// ---------------------------------------------------------------- time limit

TEST(ScoreCalculatorTimeLimit, FastEnumerationCompletesEveryLayer) {
    StubFunction stub(negativeSize);
    ScoreCalculator calculator(&stub, 3, 6, 1, nullptr);
    for (int variable : {0, 4}) {
        ScoreMap cache;
        testing::internal::CaptureStdout();
        calculator.calculateScores(variable, cache);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("I am using a timer in the calculation function.\n"), 0u) << out;
        EXPECT_EQ(testsupport::occurrences(out, "Out of time\n"), 1u) << out;
        EXPECT_EQ(calculator.getHighestCompletedLayer(), 3);
        EXPECT_EQ(cache.size(), 1u + 5 + 10 + 10);
    }
}

TEST(ScoreCalculatorTimeLimit, SlowLayerIsCutAndEarlierLayersKept) {
    // Sets of two or more parents take 150 ms each: layer 2 (21 sets) cannot
    // finish within the one second.
    StubFunction stub([](const varset &set) {
        if (set.count() >= 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // {1, 2} beats its subsets; every other pair scores worse.
            return set == makeSet(8, {1, 2}) ? -1.0f : -10.0f;
        }
        return -5.0f;
    });
    ScoreCalculator calculator(&stub, 3, 8, 1, nullptr);
    ScoreMap cache;
    testing::internal::CaptureStdout();
    calculator.calculateScores(0, cache);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::occurrences(out, "Out of time\n"), 1u) << out;
    EXPECT_EQ(calculator.getHighestCompletedLayer(), 1);

    int pairs = 0;
    for (const ScoreMap::value_type &entry : cache) {
        EXPECT_LE(entry.first.count(), 2u) << text(entry.first);
        pairs += entry.first.count() == 2;
    }
    EXPECT_TRUE(cache.count(makeSet(8, {})));
    for (int v = 1; v < 8; v++) {
        EXPECT_TRUE(cache.count(makeSet(8, {v}))) << v;
    }
    EXPECT_GE(pairs, 1);
    EXPECT_LT(pairs, 21);

    // The pairs scored so far are dropped by the better empty set, except
    // {1, 2}, which beats every subset.
    const bool hadBest = cache.count(makeSet(8, {1, 2})) > 0;
    calculator.prune(cache);
    EXPECT_EQ(cache.size(), 1u + (hadBest ? 1u : 0u));
}

TEST(ScoreCalculatorTimeLimit, ScoringErrorLeavesTheCall) {
    StubFunction stub([](const varset &set) -> float {
        if (set.count() == 2) {
            throw std::out_of_range("no such regret");
        }
        return -1.0f;
    });
    ScoreCalculator calculator(&stub, 3, 5, 30, nullptr);
    ScoreMap cache;
    testing::internal::CaptureStdout();
    EXPECT_THROW(calculator.calculateScores(0, cache), std::out_of_range);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stub.calls.size(), 1u + 4 + 1);
}

// ------------------------------------------------------------------- pruning

namespace {

// The pruning as first described: sort the entries (here with an order that
// is consistent because the test scores have no near-ties), then let every
// kept set of a completed size drop the later sets that contain it.
ScoreMap literalPrune(const ScoreMap &cache, int highestCompletedLayer) {
    std::vector<std::pair<varset, float> > list(cache.begin(), cache.end());
    std::sort(list.begin(), list.end(), scoring::comparator);
    std::vector<bool> dropped(list.size(), false);
    ScoreMap result = cache;
    for (std::size_t i = 0; i < list.size(); i++) {
        if (dropped[i]) {
            continue;
        }
        if (static_cast<int>(list[i].first.count()) > highestCompletedLayer) {
            dropped[i] = true;
            continue;
        }
        for (std::size_t j = i + 1; j < list.size(); j++) {
            if (!dropped[j] && list[i].first.is_subset_of(list[j].first)) {
                dropped[j] = true;
                result.erase(list[j].first);
            }
        }
    }
    return result;
}

} // namespace

TEST(ScoreCalculatorPrune, WorkedExample) {
    StubFunction stub(negativeSize);
    ScoreCalculator calculator(&stub, 2, 3, 0, nullptr);
    calculator.highestCompletedLayer = 2;
    ScoreMap cache;
    cache[makeSet(3, {})] = -1.0f;
    cache[makeSet(3, {0})] = -0.5f;
    cache[makeSet(3, {2})] = std::nextafter(-1.0f, -2.0f);
    cache[makeSet(3, {0, 2})] = -0.75f;
    calculator.prune(cache);
    ScoreMap expected;
    expected[makeSet(3, {})] = -1.0f;
    expected[makeSet(3, {0})] = -0.5f;
    EXPECT_EQ(cache, expected);
}

TEST(ScoreCalculatorPrune, MatchesTheSortedListAlgorithm) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; round++) {
        const int n = 3 + round % 5;
        ScoreMap cache;
        for (unsigned mask = 0; mask < (1u << n); mask++) {
            if (random() % 3 != 0) {
                // Scores on a grid of eighths: equal scores tie, others are
                // far apart.
                cache[varset(n, mask)] = -1.0f - static_cast<float>(random() % 24) / 8;
            }
        }
        const int completed = static_cast<int>(random() % (n + 1));
        const ScoreMap expected = literalPrune(cache, completed);
        StubFunction stub(negativeSize);
        ScoreCalculator calculator(&stub, n, n, 0, nullptr);
        calculator.highestCompletedLayer = completed;
        std::vector<scoring::ScoredParentSet> sets;
        for (const ScoreMap::value_type &entry : cache) {
            sets.push_back({entry.first.to_ulong(), entry.second});
        }
        calculator.prune(cache);
        ASSERT_EQ(cache, expected) << "round " << round;

        // The same sets as words: the kept ones, in pss order (by size,
        // then by the members' indices, first member first).
        calculator.prune(sets);
        ASSERT_EQ(sets.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < sets.size(); i++) {
            const varset set(n, sets[i].parents);
            ASSERT_EQ(expected.count(set), 1u) << "round " << round << " " << text(set);
            EXPECT_EQ(expected.at(set), sets[i].score) << "round " << round;
            if (i > 0) {
                const std::uint64_t before = sets[i - 1].parents;
                std::vector<int> a, b;
                for (int j = 0; j < n; j++) {
                    if ((before >> j) & 1) {
                        a.push_back(j);
                    }
                    if ((sets[i].parents >> j) & 1) {
                        b.push_back(j);
                    }
                }
                EXPECT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b))
                    << "round " << round << " " << text(varset(n, before)) << " before " << text(set);
            }
        }
    }
}

// Sets of up to 64 variables: every bit counts, and sets of one size are
// ordered by their lowest differing member.
TEST(ScoreCalculatorPrune, SizesAndPssOrderOfWideSets) {
    const std::uint64_t top = std::uint64_t(1) << 63;
    const std::vector<std::pair<std::uint64_t, int> > sizes = {
        {0, 0}, {1, 1}, {top, 1}, {~std::uint64_t(0), 64}, {0xF0F0F0F0F0F0F0F0ULL, 32}, {top | 1, 2}};
    for (const auto &c : sizes) {
        EXPECT_EQ(scoring::setSize(c.first), c.second) << std::hex << c.first;
    }
    std::mt19937_64 random(11);
    for (int i = 0; i < 1000; i++) {
        const std::uint64_t word = random() & random();
        ASSERT_EQ(scoring::setSize(word), __builtin_popcountll(word)) << std::hex << word;
    }
    EXPECT_TRUE(scoring::inPssOrder(top, 3));       // 1 member before 2
    EXPECT_TRUE(scoring::inPssOrder(top | 1, 6));   // {0, 63} before {1, 2}
    EXPECT_FALSE(scoring::inPssOrder(6, top | 1));
    EXPECT_FALSE(scoring::inPssOrder(top, top));
}

// Scores within 2^-22 of each other tie and go to the smaller set; ties do
// not chain: a set dropped by a tie drops nothing.
TEST(ScoreCalculatorPrune, NearTiesDoNotChain) {
    const float step = 2.384185791015625e-07f; // 2^-22, one float step between 2 and 4
    StubFunction stub(negativeSize);
    ScoreCalculator calculator(&stub, 2, 3, 0, nullptr);
    calculator.highestCompletedLayer = 2;
    ScoreMap cache;
    cache[makeSet(3, {})] = -3.0f;
    cache[makeSet(3, {0})] = -3.0f + step;     // ties with {}: dropped
    cache[makeSet(3, {0, 1})] = -3.0f + 2 * step; // better than {} by more than 2^-22
    calculator.prune(cache);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.count(makeSet(3, {})));
    EXPECT_TRUE(cache.count(makeSet(3, {0, 1})));

    // A long chain of near-ties over many sets (no strict weak ordering of
    // the scores) is pruned without trouble: every superset of {} within the
    // chain's reach is decided by {} alone.
    ScoreMap chain;
    const int n = 10;
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        chain[varset(n, mask)] = -3.0f + step * static_cast<float>(__builtin_popcount(mask) % 3);
    }
    ScoreCalculator wide(&stub, n, n, 0, nullptr);
    wide.highestCompletedLayer = n;
    wide.prune(chain);
    // {} drops the sets within one step of it (sizes 1, 3, 4, 6, 7, 9,
    // 10); the sets of 2 members are two steps better and stay; they tie with
    // their supersets of 5 and 8 members and drop them.
    for (const ScoreMap::value_type &entry : chain) {
        const std::size_t size = entry.first.count();
        EXPECT_TRUE(size == 0 || size == 2) << text(entry.first);
    }
    EXPECT_EQ(chain.size(), 1u + 45);
}

// -------------------------------------------------------------- soundness

namespace {

// The pruned score maps of every variable.
std::vector<ScoreMap> scoreAll(const scorereference::Data &data, int rMin, Kind kind, float ess,
                               bool deCampos, int maxParents) {
    LoadedData loaded(scorereference::toText(data), rMin);
    Scorer scorer(loaded, kind, ess, deCampos);
    std::vector<ScoreMap> maps;
    ScoreCalculator calculator(scorer.function.get(), maxParents, data.variables(), 0, nullptr);
    testing::internal::CaptureStdout();
    for (int v = 0; v < data.variables(); v++) {
        ScoreMap cache;
        calculator.calculateScores(v, cache);
        calculator.prune(cache);
        maps.push_back(cache);
    }
    testing::internal::GetCapturedStdout();
    return maps;
}

void expectSameSets(const std::vector<ScoreMap> &actual, const std::vector<ScoreMap> &expected,
                    const std::string &what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t v = 0; v < actual.size(); v++) {
        for (const ScoreMap::value_type &entry : expected[v]) {
            ScoreMap::const_iterator found = actual[v].find(entry.first);
            if (found == actual[v].end()) {
                ADD_FAILURE() << what << ": variable " << v << " lacks " << text(entry.first)
                              << " (score " << entry.second << ")";
                continue;
            }
            // Bit for bit: neither pruning nor the tree's shape may change a score.
            EXPECT_EQ(found->second, entry.second)
                << what << ": variable " << v << ", " << text(entry.first);
        }
        for (const ScoreMap::value_type &entry : actual[v]) {
            EXPECT_TRUE(expected[v].count(entry.first))
                << what << ": variable " << v << " keeps " << text(entry.first) << " (score "
                << entry.second << ")";
        }
    }
}

} // namespace

// With end-of-scoring pruning, the scoring functions' own pruning must not
// change the result (it only drops sets that the end pruning drops), and the
// result must not depend on the AD-tree's rMin.
TEST(PruningSoundness, SameSetsWithAndWithoutDeCamposPruningForEveryRMin) {
    struct DataSet {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        double coupling;
    };
    const std::vector<DataSet> dataSets = {
        {61, {2, 3, 2, 4, 2, 3}, 120, 0.6},
        {62, {3, 2, 2, 3, 2, 2, 2}, 30, 0.8},
        {63, {2, 2, 3, 2, 2}, 12, 0.3},
        // Fewer than 8 records: BIC's parameter weight 0.5 ln N is below 1.
        {64, {2, 2, 2, 2}, 4, 0.9},
        {65, {2, 3, 2}, 6, 0.7},
    };
    const char *names[] = {"BIC", "BDeu", "fNML"};
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records, set.coupling);
        for (const auto &function : SCORING_FUNCTIONS) {
            const std::string what = std::string(names[static_cast<int>(function.first)]) +
                                     " ess " + std::to_string(function.second) + ", seed " +
                                     std::to_string(set.seed);
            const std::vector<ScoreMap> reference =
                scoreAll(data, 5, function.first, function.second, false, 4);
            for (int rMin : {1, 2, 5, set.records + 1}) {
                for (bool deCampos : {false, true}) {
                    expectSameSets(scoreAll(data, rMin, function.first, function.second, deCampos, 4),
                                   reference,
                                   what + ", rMin " + std::to_string(rMin) +
                                       (deCampos ? ", de Campos" : ""));
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

// Workers share one scoring function (and its store of rejected sets: the
// constrained variables 0, 4 and 5 go to different workers) while each
// scores its own variables, as the score calculator's threads do; the
// result equals that of one thread. Also run under ThreadSanitizer
// (tools/tsan.sh).
TEST(ScoreCalculatorConcurrent, WorkersShareOneScoringFunction) {
    const scorereference::Data data = scorereference::randomData(71, {2, 3, 2, 2, 3, 2, 2}, 90);
    LoadedData loaded(scorereference::toText(data), 5);
    testsupport::TempDir dir;
    std::unique_ptr<scoring::Constraints> constraints(scoring::parseConstraints(
        dir.write("c.txt", "Variable_0 ( Variable_1 ) ( !Variable_2 )\n"
                           "Variable_4 ( !Variable_3 !Variable_5 )\n"
                           "Variable_5 ( Variable_0 )\n"),
        loaded.network));
    scoring::LogRegretTable regrets =
        scoring::makeLogRegretTable(loaded.recordFile.size(), loaded.network);
    std::vector<std::unique_ptr<scoring::ScoringFunction> > functions;
    for (int copy = 0; copy < 2; copy++) {
        functions.emplace_back(new scoring::BICScoringFunction(
            loaded.network, loaded.recordFile, &loaded.logLikelihood, constraints.get(), false));
        functions.emplace_back(new scoring::fNMLScoringFunction(
            loaded.network, &loaded.logLikelihood, constraints.get(), &regrets, false));
        functions.emplace_back(new scoring::BDeuScoringFunction(1, loaded.network, &loaded.tree,
                                                                constraints.get(), false));
    }
    const int n = data.variables();
    testing::internal::CaptureStdout();
    for (std::size_t f = 0; f < 3; f++) {
        std::vector<ScoreMap> alone(n);
        ScoreCalculator single(functions[f].get(), 3, n, 0, nullptr);
        for (int v = 0; v < n; v++) {
            single.calculateScores(v, alone[v]);
            single.prune(alone[v]);
        }

        const int threads = 3;
        std::vector<ScoreMap> together(n);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([&, t]() {
                ScoreCalculator calculator(functions[f + 3].get(), 3, n, 0, nullptr);
                for (int v = t; v < n; v += threads) {
                    calculator.calculateScores(v, together[v]);
                    calculator.prune(together[v]);
                }
            });
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
        for (int v = 0; v < n; v++) {
            EXPECT_EQ(together[v], alone[v]) << "function " << f << ", variable " << v;
        }
    }
    testing::internal::GetCapturedStdout();
}

// The parts of one variable's sets scored at once by several threads, each
// with its own calculator and one scoring function shared by all (with its
// store of rejected sets), keep exactly the sets and scores of one
// calculator scoring the whole. Also run under ThreadSanitizer.
TEST(ScoreCalculatorConcurrent, PartsOfOneVariableInSeveralThreads) {
    const scorereference::Data data = scorereference::randomData(73, {2, 3, 2, 4, 2, 3, 2, 2}, 150);
    LoadedData loaded(scorereference::toText(data), 5);
    testsupport::TempDir dir;
    std::unique_ptr<scoring::Constraints> constraints(scoring::parseConstraints(
        dir.write("c.txt", "Variable_0 ( Variable_1 ) ( !Variable_2 )\nVariable_4 ( !Variable_3 )\n"),
        loaded.network));
    scoring::LogRegretTable regrets = scoring::makeLogRegretTable(loaded.recordFile.size(), loaded.network);
    scoring::BICScoringFunction bic(loaded.network, loaded.recordFile, &loaded.logLikelihood, constraints.get(),
                                    false);
    scoring::fNMLScoringFunction fnml(loaded.network, &loaded.logLikelihood, constraints.get(), &regrets, false);
    const int n = data.variables();
    testing::internal::CaptureStdout();
    for (scoring::ScoringFunction *function : {static_cast<scoring::ScoringFunction *>(&bic),
                                               static_cast<scoring::ScoringFunction *>(&fnml)}) {
        for (int limit : {2, 3}) {
            for (int v : {0, 3, n - 1}) {
                ScoreCalculator whole(function, limit, n, 0, nullptr);
                ScoreMap expected;
                whole.calculateScores(v, expected);

                const std::uint64_t total = whole.parentSetCount();
                const std::size_t parts = 5;
                std::vector<std::vector<scoring::ScoredParentSet> > kept(parts);
                std::vector<std::thread> workers;
                for (std::size_t p = 0; p < parts; p++) {
                    workers.emplace_back([&, p]() {
                        ScoreCalculator calculator(function, limit, n, 0, nullptr);
                        calculator.calculateScores(v, total * p / parts, total * (p + 1) / parts, kept[p]);
                    });
                }
                for (std::thread &worker : workers) {
                    worker.join();
                }
                ScoreMap together;
                for (const std::vector<scoring::ScoredParentSet> &part : kept) {
                    for (const scoring::ScoredParentSet &set : part) {
                        EXPECT_TRUE(together.emplace(varset(n, set.parents), set.score).second);
                    }
                }
                EXPECT_EQ(together, expected) << "limit " << limit << ", variable " << v;
            }
        }
    }
    testing::internal::GetCapturedStdout();
}
