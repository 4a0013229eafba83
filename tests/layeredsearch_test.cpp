// The layered engine in its configurations, in-process, on random problems
// against the independent checker (tests/support/SearchChecker.h). The
// calculators here are small stand-ins that answer from the problem's lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "bestscorecalculators/BestScoreCreator.h"
#include "search/NCP.h"
#include "search/LayeredSearch.h"
#include "search/program/Conventions.h"
#include "support/BoundedSearchChecker.h"
#include "support/ForwardingCalculator.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

class ListCalculator : public bestscorecalculators::BestScoreCalculator {
public:
    explicit ListCalculator(const std::vector<std::pair<Set, float> > &sets) : sets(sets) {}

    float getScore(varset &candidates) override {
        found = false;
        float best = FLT_MAX;
        for (const auto &entry : sets) {
            if (entry.first.is_subset_of(candidates) && (!found || entry.second < best)) {
                best = entry.second;
                chosen = entry.first;
                found = true;
            }
        }
        return best;
    }
    float getScore(int) override { return 0; }
    varset *getParents(int) override { return nullptr; }
    varset *getParents() override { return found ? &chosen : nullptr; }
    void initialize(const scoring::ScoreCache &) override {}
    int size() override { return static_cast<int>(sets.size()); }
    void print() override {}

private:
    std::vector<std::pair<Set, float> > sets;
    Set chosen;
    bool found = false;
};

struct Calculators {
    std::vector<bestscorecalculators::BestScoreCalculator *> list;
    explicit Calculators(const ScoreProblem &p) {
        for (int v = 0; v < p.n; v++) {
            list.push_back(new ListCalculator(p.sets[v]));
        }
    }
    ~Calculators() {
        for (auto *c : list) {
            delete c;
        }
    }
};

struct Outcome {
    std::string out;
    bool printed = false;          // a network was printed
    bool foundGoal = false;
    float value = 0;               // goal's g, or the greedy bound on fallback
    std::int64_t pruned = 0;
    std::vector<int> expanded;
    std::vector<Set> parents;
    std::vector<int> order;        // placement order, from the reconstruction
};

// The NCP step cost, as the programs compute it.
layered::StepCost ncpCost(const ScoreProblem &p) {
    return [&p](std::uint8_t v, const varset &parents, float) {
        return static_cast<float>(classParameters(p, v, parents));
    };
}

// The bounded search from the class, as layersearch configures it, with the
// h-file bound of the given entries (-1: not marked).
layered::LayeredSearchConfig boundedConfig(const ScoreProblem &p, const std::vector<int> &entries) {
    layered::LayeredSearchConfig config;
    config.startWithClass = true;
    config.stepCost = ncpCost(p);
    const int rC = p.cardinalities[p.n - 1];
    config.estimate = [entries, rC](const varset &placed) {
        float s = 0;
        for (std::size_t i = 0; i < placed.size(); i++) {
            if (!placed[i] && i < entries.size() && entries[i] != -1) {
                s += static_cast<float>(rC * (entries[i] - 1));
            }
        }
        return s;
    };
    config.greedyBound = true;
    return config;
}

Outcome runEngineWith(const std::vector<bestscorecalculators::BestScoreCalculator *> &calculators,
                      layered::LayeredSearchConfig config, const std::string &workDir) {
    config.calculators = calculators;
    config.workDirectory = workDir;
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        layered::LayeredSearch search(config);
        search.search();
        search.printSummary();
        o.printed = search.finish("");
        o.foundGoal = search.foundGoal();
        o.value = search.foundGoal() ? search.goalNode()->g : search.upperBound();
        o.pruned = search.prunedCount();
        o.expanded = search.nodesExpanded();
        o.parents = search.optimalParents();
    } catch (...) {
        o.out = testing::internal::GetCapturedStdout();
        throw;
    }
    o.out = testing::internal::GetCapturedStdout();
    // "node: <set> leaf: <v>" lines walk back from the full set.
    std::istringstream in(o.out);
    std::string line;
    std::vector<int> reversed;
    while (std::getline(in, line)) {
        std::string::size_type k = line.find(" leaf: ");
        if (line.compare(0, 6, "node: ") == 0 && k != std::string::npos) {
            reversed.push_back(std::stoi(line.substr(k + 7)));
        }
    }
    o.order.assign(reversed.rbegin(), reversed.rend());
    return o;
}

Outcome runEngine(const ScoreProblem &p, const layered::LayeredSearchConfig &config, const std::string &workDir) {
    Calculators calculators(p);
    return runEngineWith(calculators.list, config, workDir);
}

// The suite's calculators of a type for a problem, read from its pss text
// into the global score cache.
struct RealCalculators {
    bestscorecalculators::CalculatorList owned;
    std::vector<ForwardingCalculator> forwarding;
    std::vector<bestscorecalculators::BestScoreCalculator *> asked;
    RealCalculators(const ScoreProblem &p, const std::string &type) {
        TempDir dir;
        cache.read(dir.write("scores.pss", p.toPss()));
        variableCount = cache.getVariableCount();
        owned.list = bestscorecalculators::create(type, cache);
        forwarding.reserve(owned.list.size());
        for (auto *c : owned.list) {
            forwarding.emplace_back(c);
        }
        for (ForwardingCalculator &f : forwarding) {
            asked.push_back(&f);
        }
    }
};

// The printed network is the one its order implies: every variable takes its
// cheapest stored parent set among those placed before it; its NCP is the
// reported value.
void expectConsistent(const ScoreProblem &p, const Outcome &o, bool classFirst = true) {
    ASSERT_EQ(static_cast<int>(o.parents.size()), p.n);
    ASSERT_EQ(static_cast<int>(o.order.size()), classFirst ? p.n - 1 : p.n);
    Set placed(p.n);
    if (classFirst) {
        placed.set(p.n - 1);
        EXPECT_TRUE(o.parents[p.n - 1].none());
    }
    for (int v : o.order) {
        ASSERT_FALSE(placed[v]) << v;
        Set best;
        float cost;
        ASSERT_TRUE(cheapestParents(p, v, placed, best, cost)) << v;
        EXPECT_EQ(o.parents[v], best) << v;
        placed.set(v);
    }
    EXPECT_EQ(networkNcp(p, o.parents), static_cast<double>(o.value));
}

} // namespace

TEST(LayeredSearch, MinimumNcpWithoutEstimateForEveryNodeLimit) {
    // Without marked features the estimate is 0 and the result is the
    // minimum NCP over the orders that start with the class.
    for (std::uint32_t seed = 1; seed <= 150; seed++) {
        FixtureOptions options;
        options.n = 2 + static_cast<int>(seed % 7);
        options.maxCardinality = 2 + static_cast<int>(seed % 3);
        options.maxParents = 1 + static_cast<int>(seed % 3);
        ScoreProblem p = randomProblem(seed, options);
        CheckerResult expected = minimumNcp(p);
        SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(p.n));
        std::vector<int> entries(p.n, -1);
        Outcome reference;
        // 6: some layers few enough to be held by rank, others spilled.
        for (int maxNodes : {-1, 0, 1, 6, 1000000}) {
            TempDir dir;
            layered::LayeredSearchConfig config = boundedConfig(p, entries);
            config.maxNodes = maxNodes;
            Outcome o = runEngine(p, config, dir.path());
            EXPECT_TRUE(o.printed);
            EXPECT_EQ(static_cast<double>(o.value), expected.value) << "maxNodes " << maxNodes;
            expectConsistent(p, o);
            // Only the greedy path's start is left behind.
            EXPECT_EQ(dir.list(), std::vector<std::string>{"ulayer_0"});
            if (maxNodes == -1) {
                reference = o;
            } else {
                EXPECT_EQ(o.parents, reference.parents) << "maxNodes " << maxNodes;
                EXPECT_EQ(o.foundGoal, reference.foundGoal);
            }
        }
    }
}

TEST(LayeredSearch, MarkedFeaturesGiveTheBoundedResult) {
    // With marked features the estimate may exceed the true remaining cost;
    // the result is then the bounded search's, which can be above the minimum.
    int above = 0;
    for (std::uint32_t seed = 200; seed < 350; seed++) {
        FixtureOptions options;
        options.n = 3 + static_cast<int>(seed % 6);
        options.maxParents = 2;
        ScoreProblem p = randomProblem(seed, options);
        std::vector<int> entries(p.n, -1);
        for (int v = 0; v < p.n - 1; v++) {
            if ((seed >> (v % 5)) & 1u) {
                entries[v] = p.cardinalities[v];
            }
        }
        if (seed % 4 == 0) {
            entries.resize(p.n / 2); // fewer entries than variables: the rest count as -1
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        const double expected = boundedNcp(p, entries);
        for (int maxNodes : {-1, 0}) {
            TempDir dir;
            layered::LayeredSearchConfig config = boundedConfig(p, entries);
            config.maxNodes = maxNodes;
            Outcome o = runEngine(p, config, dir.path());
            EXPECT_EQ(static_cast<double>(o.value), expected);
            expectConsistent(p, o);
        }
        above += expected > minimumNcp(p).value ? 1 : 0;
    }
    // The fixtures do reach the case where the estimate misleads the bound.
    EXPECT_GT(above, 0);
}

TEST(LayeredSearch, PlacementsWithoutStoredParentSetsAreSkipped) {
    int infeasible = 0;
    int feasible = 0;
    for (std::uint32_t seed = 400; seed < 520; seed++) {
        FixtureOptions options;
        options.n = 2 + static_cast<int>(seed % 6);
        options.emptySetAlways = false;
        options.keepProbability = 0.3;
        options.maxParents = 2;
        ScoreProblem p = randomProblem(seed, options);
        CheckerResult expected = minimumNcp(p);
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (int maxNodes : {-1, 0}) {
            TempDir dir;
            layered::LayeredSearchConfig config = boundedConfig(p, std::vector<int>(p.n, -1));
            config.maxNodes = maxNodes;
            if (std::isinf(expected.value)) {
                try {
                    runEngine(p, config, dir.path());
                    ADD_FAILURE() << "no complete network exists, the search must say so";
                } catch (const std::runtime_error &e) {
                    EXPECT_NE(std::string(e.what()).find("No complete network exists"), std::string::npos);
                }
                infeasible++;
            } else {
                Outcome o = runEngine(p, config, dir.path());
                EXPECT_EQ(static_cast<double>(o.value), expected.value);
                expectConsistent(p, o);
                feasible++;
            }
        }
    }
    EXPECT_GT(infeasible, 10);
    EXPECT_GT(feasible, 10);
}

TEST(LayeredSearch, UnboundedSweepsGenerateEverySet) {
    // From the class, without bound: every set that holds the class, C(n-1, i)
    // in layer i; from the empty set with the class as a candidate: C(n, i),
    // and the class goes last at NCP 0.
    for (std::uint32_t seed = 600; seed < 640; seed++) {
        FixtureOptions options;
        options.n = 1 + static_cast<int>(seed % 7);
        ScoreProblem p = randomProblem(seed, options);
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto binomial = [](int a, int b) {
            double r = 1;
            for (int k = 1; k <= b; k++) r = r * (a - b + k) / k;
            return static_cast<int>(std::lround(r));
        };
        int count = 0;
        bool complete = false;
        auto estimate = [&count, &complete](const varset &) {
            count++;
            complete = false;
            return 1.0f;
        };
        {
            TempDir dir;
            layered::LayeredSearchConfig config;
            config.stepCost = ncpCost(p);
            config.estimate = estimate;
            config.maxNodes = static_cast<int>(seed % 3) - 1;
            Outcome o = runEngine(p, config, dir.path());
            ASSERT_EQ(static_cast<int>(o.expanded.size()), p.n - 1);
            for (int i = 0; i < p.n - 1; i++) {
                EXPECT_EQ(o.expanded[i], binomial(p.n - 1, i)) << i;
            }
            EXPECT_EQ(o.pruned, 0);
            // Once for the start and once per new set (a set met again after
            // a spill is new again).
            if (config.maxNodes < 0) {
                EXPECT_EQ(count, 1 << (p.n - 1));
            }
            if (p.n > 1) {
                EXPECT_EQ(static_cast<double>(o.value), minimumNcp(p).value);
                expectConsistent(p, o);
            } else {
                EXPECT_FALSE(o.printed);
                EXPECT_NE(o.out.find("No solution found.\n"), std::string::npos);
            }
            EXPECT_TRUE(dir.list().empty());
        }
        {
            TempDir dir;
            count = 0;
            layered::LayeredSearchConfig config;
            config.startWithClass = false;
            config.classIsCandidate = true;
            config.stepCost = ncpCost(p);
            config.estimate = estimate;
            config.maxNodes = static_cast<int>(seed % 3) - 1;
            Outcome o = runEngine(p, config, dir.path());
            ASSERT_EQ(static_cast<int>(o.expanded.size()), p.n);
            for (int i = 0; i < p.n; i++) {
                EXPECT_EQ(o.expanded[i], binomial(p.n, i)) << i;
            }
            if (config.maxNodes < 0) {
                EXPECT_EQ(count, 1 << p.n);
            }
            EXPECT_TRUE(o.foundGoal);
            EXPECT_EQ(o.value, 0.0f);
            ASSERT_EQ(static_cast<int>(o.order.size()), p.n);
            EXPECT_EQ(networkNcp(p, o.parents), 0.0);
            EXPECT_TRUE(dir.list().empty());
        }
    }
}

TEST(LayeredSearch, FilteredSearchWithItsOwnTexts) {
    // A filter that lets a set grow only by its lowest missing feature
    // admits exactly one order; the texts are the plain variant.
    FixtureOptions options;
    options.n = 4;
    ScoreProblem p = randomProblem(7, options);
    TempDir dir;
    layered::LayeredSearchConfig config;
    config.stepCost = ncpCost(p);
    config.successorFilter = [](const varset &S, std::uint8_t v) {
        std::size_t lowest = 0;
        while (S[lowest]) lowest++;
        printf("%s %d \n", conventions::toString(S).c_str(), static_cast<int>(lowest));
        return v == lowest;
    };
    config.messages.expandingLayer = "Expanding layer: %d\n";
    config.messages.plainSuccessorLines = true;
    config.messages.summaryHeader = "Layer, Nodes expanded\n";
    config.messages.summaryTotal = "ALL,%" PRId64 "\n\n";
    config.messages.remainingLabel = "remainigVariables: ";
    config.messages.parentsLabel = "varaible_%d parents = ";
    Outcome o = runEngine(p, config, dir.path());
    std::vector<Set> fixedOrder(p.n, Set(p.n));
    Set placed(p.n);
    placed.set(p.n - 1);
    double ncp = 0;
    for (int v = 0; v < p.n - 1; v++) {
        float cost;
        ASSERT_TRUE(cheapestParents(p, v, placed, fixedOrder[v], cost));
        ncp += classParameters(p, v, fixedOrder[v]);
        placed.set(v);
    }
    EXPECT_EQ(o.parents, fixedOrder);
    EXPECT_EQ(static_cast<double>(o.value), ncp);
    EXPECT_EQ(o.expanded, (std::vector<int>{1, 1, 1}));
    for (const char *text : {"Expanding layer: 0\n", "Expanding layer: 2\n", "\nvariables 1000\n", "1000 0 \n",
                             "Layer, Nodes expanded\n0,1\n1,1\n2,1\nALL,3\n\n", "remainigVariables: 1000\n",
                             "varaible_3 parents = 0000\n", "\nlearned network\n"}) {
        EXPECT_NE(o.out.find(text), std::string::npos) << text;
    }
    // Every successor's line, with the cost in the stream's number form.
    std::ostringstream first;
    first << "newVariables 1001 g = " << static_cast<float>(classParameters(p, 0, fixedOrder[0])) << "\n";
    EXPECT_NE(o.out.find(first.str()), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("newVariables.end"), std::string::npos);
    EXPECT_EQ(o.out.find("upperBound"), std::string::npos);
}

// A successor rule given both as a per-variable filter and as a set filter:
// the line names S (lengthened by `padding` characters); S may grow by v when
// (v + |S|) % 3 != 1 or v is S's lowest missing variable; asking about a set
// of `throwAt` members throws.
struct SuccessorRule {
    std::size_t padding = 0;
    std::size_t throwAt = 0;

    std::string line(const varset &S) const {
        if (S.count() == throwAt) {
            throw std::runtime_error("filter failed");
        }
        return conventions::toString(S) + " " + std::string(padding, 'x') + "\n";
    }
    bool allows(const varset &S, std::uint8_t v) const {
        std::size_t lowest = 0;
        while (S[lowest]) lowest++;
        return (v + S.count()) % 3 != 1 || v == lowest;
    }
};

class RuleSetFilter : public layered::SetFilter {
public:
    explicit RuleSetFilter(const SuccessorRule &rule) : rule(rule) {}
    const Answer &answer(const varset &S, const char *setText) override {
        EXPECT_EQ(std::string(setText, S.size()), conventions::toString(S));
        text = rule.line(S);
        a.text = text.data();
        a.length = text.size();
        for (std::uint64_t &word : a.allowed) word = 0;
        for (std::size_t v = 0; v < S.size(); v++) {
            if (rule.allows(S, static_cast<std::uint8_t>(v))) {
                a.allowed[v / 64] |= std::uint64_t(1) << (v % 64);
            }
        }
        return a;
    }

private:
    SuccessorRule rule;
    std::string text;
    Answer a = Answer();
};

TEST(LayeredSearch, SetFilterPrintsAndFindsAsThePerVariableFilter) {
    // Long lines (beyond the output buffer), a filter that throws part way,
    // costs whose sums go beyond single precision and a greedy phase (which
    // asks the filter too) included: what is printed up to the error must
    // match too. Each case runs with calculators the engine asks and with
    // list calculators, whose stored sets it scans itself; with every set
    // of up to `maxParents` parents stored, a variable has more than 64
    // stored sets (n 10) or far more (n 12, where the engine scans them).
    struct Case {
        int n;
        std::size_t padding;
        std::size_t throwAt;
        bool greedy;
        bool huge;
        int maxParents;
    };
    const Case cases[] = {{4, 0, 0, false, false, 0},
                          {6, 0, 0, false, false, 0},
                          {7, 3, 0, false, false, 0},
                          {4, (std::size_t(3) << 19) + 5, 0, false, false, 0},
                          {6, 0, 3, false, false, 0},
                          {5, 0, 1, false, false, 0},
                          {5, 0, 0, true, false, 0},
                          {7, 0, 0, true, false, 0},
                          {6, 0, 0, false, true, 0},
                          {5, 0, 0, false, true, 0},
                          {10, 0, 0, false, false, 3},
                          {12, 0, 0, false, false, 5}};
    for (const Case &c : cases) {
        for (bool scanned : {false, true}) {
            SCOPED_TRACE(std::to_string(c.n) + (scanned ? " scanned" : " asked"));
            FixtureOptions options;
            options.n = c.n;
            if (c.maxParents > 0) {
                options.maxParents = c.maxParents;
                options.keepProbability = 1.0;
            }
            ScoreProblem p = randomProblem(900 + static_cast<std::uint32_t>(c.n), options);
            SuccessorRule rule;
            rule.padding = c.padding;
            rule.throwAt = c.throwAt;
            layered::LayeredSearchConfig config;
            config.stepCost = ncpCost(p);
            if (c.huge) {
                config.stepCost = [](std::uint8_t, const varset &, float) { return 2e38f; };
            }
            config.messages.plainSuccessorLines = c.n % 2 == 0;
            config.greedyBound = c.greedy;
            layered::LayeredSearchConfig perVariable = config;
            perVariable.successorFilter = [rule](const varset &S, std::uint8_t v) {
                const std::string text = rule.line(S);
                fwrite(text.data(), 1, text.size(), stdout);
                return rule.allows(S, v);
            };
            RuleSetFilter setFilter(rule);
            layered::LayeredSearchConfig perSet = config;
            perSet.setFilter = &setFilter;
            // Both runs, their output kept when they throw.
            Calculators asked(p);
            RealCalculators lists(p, "list");
            const std::vector<bestscorecalculators::BestScoreCalculator *> &calculators =
                scanned ? lists.owned.list : asked.list;
            std::string outputs[2];
            std::vector<Set> parents[2];
            std::vector<int> expanded[2];
            int thrown = 0;
            for (int k = 0; k < 2; k++) {
                TempDir dir;
                layered::LayeredSearchConfig run = k == 0 ? perVariable : perSet;
                run.calculators = calculators;
                run.workDirectory = dir.path();
                testing::internal::CaptureStdout();
                try {
                    layered::LayeredSearch search(run);
                    search.search();
                    search.printSummary();
                    search.finish("");
                    parents[k] = search.optimalParents();
                    expanded[k] = search.nodesExpanded();
                } catch (const std::runtime_error &) {
                    thrown++;
                }
                outputs[k] = testing::internal::GetCapturedStdout();
            }
            EXPECT_EQ(thrown, c.throwAt != 0 || c.huge ? 2 : 0);
            EXPECT_TRUE(outputs[0] == outputs[1]) << outputs[0].size() << " " << outputs[1].size();
            EXPECT_GT(outputs[0].size(), c.padding);
            EXPECT_EQ(parents[0], parents[1]);
            EXPECT_EQ(expanded[0], expanded[1]);
        }
    }
}

TEST(LayeredSearch, StoredSetsReadOnceAnswerAsTheCalculators) {
    // The list and bitwise calculators' stored sets are scanned by the engine
    // itself; its runs must print exactly what runs that ask the calculator
    // for every placement print, ties included.
    for (std::uint32_t seed = 700; seed < 730; seed++) {
        FixtureOptions options;
        options.n = 3 + static_cast<int>(seed % 6);
        options.manyTies = seed % 2 == 0;
        options.maxParents = 1 + static_cast<int>(seed % 3);
        ScoreProblem p = randomProblem(seed, options);
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const char *type : {"list", "bitwise"}) {
            RealCalculators calculators(p, type);
            for (int maxNodes : {-1, 0}) {
                std::vector<layered::LayeredSearchConfig> configs(2);
                configs[0] = boundedConfig(p, std::vector<int>(p.n, -1));
                configs[1].stepCost = ncpCost(p);
                configs[1].startWithClass = seed % 3 == 0;
                configs[1].classIsCandidate = !configs[1].startWithClass;
                for (layered::LayeredSearchConfig &config : configs) {
                    config.maxNodes = maxNodes;
                    TempDir a, b;
                    const Outcome read = runEngineWith(calculators.owned.list, config, a.path());
                    const Outcome asked = runEngineWith(calculators.asked, config, b.path());
                    EXPECT_EQ(read.out, asked.out) << type << " maxNodes " << maxNodes;
                    EXPECT_EQ(read.parents, asked.parents);
                }
            }
        }
    }
}

TEST(LayeredSearch, SetsOfTwoAndFourWords) {
    // A chain over many variables: the first feature stores only the class
    // as its parent set, every later feature only the feature before it, so
    // one order alone places them all and every layer holds one set.
    for (int n : {65, 129, 255}) {
        SCOPED_TRACE(n);
        ScoreProblem p;
        p.n = n;
        for (int v = 0; v < n; v++) {
            p.cardinalities.push_back(2 + v % 2);
            p.names.push_back(v == n - 1 ? "C" : "F" + std::to_string(v));
            Set parents(n);
            if (v < n - 1) {
                parents.set(v == 0 ? n - 1 : v - 1);
            }
            p.sets.push_back({{parents, 1.0f + static_cast<float>(v % 5)}});
        }
        std::vector<Set> expected(n, Set(n));
        for (int v = 0; v < n - 1; v++) {
            expected[v].set(v == 0 ? n - 1 : v - 1);
        }
        // The stored sets read by the engine, and asked for.
        RealCalculators calculators(p, "list");
        for (bool read : {true, false}) {
            layered::LayeredSearchConfig config;
            config.stepCost = ncpCost(p);
            config.maxNodes = 0;
            TempDir dir;
            const Outcome o = runEngineWith(read ? calculators.owned.list : calculators.asked, config, dir.path());
            EXPECT_EQ(o.expanded, std::vector<int>(n - 1, 1)) << read;
            EXPECT_EQ(o.parents, expected) << read;
            EXPECT_EQ(static_cast<double>(o.value), classParameters(p, 0, expected[0])) << read;
            EXPECT_TRUE(dir.list().empty());
        }
    }
}
