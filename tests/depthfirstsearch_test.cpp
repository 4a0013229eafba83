// The depth-first engine in process: the bit-pattern difference, the usable
// tables and the score bound, and the configurations the other depth-first
// programs use (score objective, strict bound with optimal leaves, no bound,
// incumbent hook), each against the independent checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/prctl.h>

#include "search/DepthFirstProgram.h"
#include "search/LayeredSearch.h"
#include "search/TwoObjective.h"
#include "support/CaptureOutput.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// Loads a problem into the engine and runs one search under a policy; returns
// the standard output of the search.
std::string search(const ScoreProblem &p, const std::vector<int> &hEntries, const SearchPolicy &policy,
                   depthfirst::NodeTable table = depthfirst::NodeTable::byMemory) {
    TempDir dir;
    const std::string pss = dir.write("scores.pss", p.toPss());
    mi_naive_bayes = hEntries;
    depthfirst::num_prune = 0;
    return captureStdout([&]() {
        depthfirst::readScoresAndBuild(pss, policy.recordLeaves, table);
        depthfirst::runSearch(policy);
    });
}

std::string bits(const boost::dynamic_bitset<> &set) {
    std::string s;
    boost::to_string(set, s);
    return s;
}

std::vector<int> noEstimate(int n) { return std::vector<int>(static_cast<std::size_t>(n), -1); }

// A random h file's entries: -1 or a small number of values per feature.
std::vector<int> randomEntries(std::uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> entry(-1, 5);
    std::vector<int> entries;
    for (int i = 0; i < n; i++) {
        entries.push_back(i == n - 1 ? -1 : entry(rng));
    }
    return entries;
}

FixtureOptions optionsFor(std::uint32_t seed, int n, bool manyTies) {
    FixtureOptions options = fixtureOptionsFor(seed, n);
    options.manyTies = manyTies;
    return options;
}

// The optimal leaves recorded for a set, in order.
std::vector<int> recordedLeaves(const Set &set) {
    const depthfirst::LeafList leaves = depthfirst::recordedLeaves(set);
    return std::vector<int>(leaves.data, leaves.data + leaves.size);
}

// The distinct optimal leaves of the goal (the class alone).
std::set<int> goalLeaves(int n) {
    Set goal(static_cast<std::size_t>(n));
    goal.set(static_cast<std::size_t>(n - 1));
    const std::vector<int> leaves = recordedLeaves(goal);
    return std::set<int>(leaves.begin(), leaves.end());
}

// The network of the engine's recorded incumbent order (the reconstruction
// prints its trace).
std::vector<Set> incumbentNetwork() { return depthfirst::reconstruct(depthfirst::incumbentOrder).parents; }

// Brute force over every order that starts with the class: the features that
// are placed first (right after the class) in some order reaching the
// optimum of the objective.
template <typename Objective>
std::set<int> optimalFirstPlacements(const ScoreProblem &p, Objective objective) {
    std::vector<int> features;
    for (int v = 0; v < p.n - 1; v++) {
        features.push_back(v);
    }
    double best = INF;
    std::set<int> first;
    do {
        Set placed(p.n);
        placed.set(p.n - 1);
        double total = 0;
        bool feasible = true;
        for (int v : features) {
            Set parents;
            float cost;
            if (!cheapestParents(p, v, placed, parents, cost)) {
                feasible = false;
                break;
            }
            total += objective(v, parents, cost);
            placed.set(v);
        }
        if (!feasible || total > best) {
            continue;
        }
        if (total < best) {
            best = total;
            first.clear();
        }
        first.insert(features[0]);
    } while (std::next_permutation(features.begin(), features.end()));
    return first;
}

TEST(BitPatternDifference, IsExactAndNeverOverflows) {
    struct Case {
        float newG, oldG;
        double expected;
    };
    const float one = 1.0f;
    float down100 = one;
    float down101 = one;
    for (int k = 0; k < 100; k++) {
        down100 = std::nextafter(down100, 0.0f);
    }
    down101 = std::nextafter(down100, 0.0f);
    const Case cases[] = {
        {one, one, 0.0},
        {down100, one, -100.0},
        {down101, one, -101.0},
        {0.0f, 16.0f, -static_cast<double>(0x41800000)},
        // Patterns far apart (negative floats read as negative integers): the
        // difference does not fit in 32 bits.
        {-1.0f, FLT_MAX, -3221225471.0},
        {FLT_MAX, -1.0f, 3221225471.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<float>(c.expected), depthfirst::bitPatternDifference(c.newG, c.oldG))
            << c.newG << " " << c.oldG;
    }
    // A drop of exactly 100 steps is not below the threshold; 101 steps is.
    EXPECT_FALSE(depthfirst::bitPatternDifference(down100, one) < depthfirst::epsilon);
    EXPECT_TRUE(depthfirst::bitPatternDifference(down101, one) < depthfirst::epsilon);
}

// F0 stores {}, {C}, {F1, C}; F1 stores only {F0}; C stores {}.
ScoreProblem smallProblem() {
    ScoreProblem p;
    p.n = 3;
    p.cardinalities = {2, 3, 2};
    p.names = {"F0", "F1", "C"};
    Set empty(3), c(3), f1c(3), f0(3);
    c.set(2);
    f1c.set(1);
    f1c.set(2);
    f0.set(0);
    p.sets = {{{empty, 4.0f}, {c, 2.0f}, {f1c, 1.0f}}, {{f0, 3.0f}}, {{empty, 0.5f}}};
    return p;
}

// Rows of the usable tables and the score bound. Positions are in ascending
// cost: F0's {F1, C} is position 0, {C} 1, {} 2.
TEST(UsableTables, FollowTheRemainingSet) {
    const ScoreProblem p = smallProblem();
    TempDir dir;
    const std::string pss = dir.write("scores.pss", p.toPss());
    captureStdout([&]() { depthfirst::readScoresAndBuild(pss); });
    Set all(3);
    all.set();
    depthfirst::initBitsets(all, 0);
    EXPECT_EQ("111", bits(depthfirst::usableSets(0, 0)));
    EXPECT_EQ("1", bits(depthfirst::usableSets(0, 1)));
    EXPECT_EQ("1", bits(depthfirst::usableSets(0, 2)));
    // The score bound of the features: F0's cheapest set (1.0) plus F1's (3.0);
    // the class's own cost is left out.
    EXPECT_EQ(4.0f, h(all, 0));

    // Without F1: F0 keeps {C} and {}; F1 has nothing usable and adds 0.
    Set noF1(3);
    noF1.set(0);
    noF1.set(2);
    depthfirst::initBitsets(noF1, 1);
    EXPECT_EQ("110", bits(depthfirst::usableSets(1, 0)));
    EXPECT_EQ(2.0f, h(noF1, 1));
    Set onlyF1(3);
    onlyF1.set(1);
    onlyF1.set(2);
    depthfirst::initBitsets(onlyF1, 1);
    EXPECT_EQ(-1, depthfirst::firstUsableIndex(1, 1));
    EXPECT_EQ(0.0f, h(onlyF1, 1));

    // The class alone keeps only its empty parent set.
    Set classOnly(3);
    classOnly.set(2);
    depthfirst::initBitsets(classOnly, 2);
    EXPECT_EQ("1", bits(depthfirst::usableSets(2, 2)));
    EXPECT_EQ(0, depthfirst::firstUsableIndex(2, 2));
}

// The score-minimising configuration (total cost as step cost, the score bound
// as estimate) finds the least total cost, and the recorded order realises it.
TEST(EngineConfigurations, ScoreObjectiveFindsTheLeastTotalCost) {
    SearchPolicy policy;
    policy.objective = SearchPolicy::SCORE_OBJECTIVE;
    policy.estimate = SearchPolicy::SCORE_BOUND;
    policy.hExactTrace = false;
    for (std::uint32_t seed = 1; seed <= 80; seed++) {
        ScoreProblem p = randomProblem(seed, optionsFor(seed, 3 + static_cast<int>(seed % 5), seed % 2 == 0));
        for (bool strict : {false, true}) {
            policy.strictBound = strict;
            search(p, noEstimate(p.n), policy);
            const double best = minimumCost(p).value;
            ASSERT_TRUE(depthfirst::incumbentFound) << seed;
            EXPECT_EQ(best, depthfirst::optimal) << "seed " << seed << " strict " << strict;
            std::vector<Set> network;
            captureStdout([&]() { network = incumbentNetwork(); });
            EXPECT_EQ(best, networkCost(p, network)) << seed;
        }
    }
}

// Without the bound test nothing is dropped: the least NCP even with h files
// whose estimate is not a lower bound.
TEST(EngineConfigurations, WithoutBoundAnyHFileGivesTheLeastNcp) {
    SearchPolicy policy;
    policy.bound = false;
    policy.hExactTrace = false;
    policy.layerTrace = false;
    for (std::uint32_t seed = 1; seed <= 80; seed++) {
        ScoreProblem p = randomProblem(seed + 100, optionsFor(seed, 3 + static_cast<int>(seed % 5), false));
        const std::string out = search(p, randomEntries(seed, p.n), policy);
        EXPECT_EQ(minimumNcp(p).value, depthfirst::optimal) << seed;
        EXPECT_EQ(0, depthfirst::num_prune);
        EXPECT_EQ(std::string::npos, out.find("branch and bound"));
        EXPECT_EQ(std::string::npos, out.find("layer: "));
        EXPECT_EQ(std::string::npos, out.find("U.getHExact: "));
    }
}

// With the strict bound, ties with the incumbent survive: the goal's optimal
// leaves name every feature that some optimal order places first, under either
// objective, on problems with many exact ties. The NCP stage's variant keeps
// [p] after a drop and prints a line for every recorded leaf.
TEST(EngineConfigurations, StrictBoundRecordsEveryOptimalLeafOfTheGoal) {
    SearchPolicy scoreStage;
    scoreStage.objective = SearchPolicy::SCORE_OBJECTIVE;
    scoreStage.estimate = SearchPolicy::SCORE_BOUND;
    scoreStage.strictBound = true;
    scoreStage.recordLeaves = true;
    scoreStage.restoreLeavesOnDrop = true;
    scoreStage.hExactTrace = false;
    SearchPolicy ncpStage;
    ncpStage.strictBound = true;
    ncpStage.recordLeaves = true;
    ncpStage.pushTraces = true;
    ncpStage.boundTraceWithSet = true;
    ncpStage.hExactTrace = false;

    for (std::uint32_t seed = 1; seed <= 60; seed++) {
        ScoreProblem p = randomProblem(seed + 300, optionsFor(seed, 3 + static_cast<int>(seed % 4), true));
        {
            search(p, noEstimate(p.n), scoreStage);
            std::set<int> leaves = goalLeaves(p.n);
            EXPECT_EQ(optimalFirstPlacements(p, [](int, const Set &, float cost) { return double(cost); }),
                      leaves)
                << "score, seed " << seed;
        }
        {
            const std::string out = search(p, noEstimate(p.n), ncpStage);
            std::set<int> leaves = goalLeaves(p.n);
            EXPECT_EQ(optimalFirstPlacements(
                          p, [&](int v, const Set &parents, float) { return classParameters(p, v, parents); }),
                      leaves)
                << "NCP, seed " << seed;
            const std::regex push("[134]push: [01]{" + std::to_string(p.n) + "} leaf: [0-9]+");
            const std::regex bound("branch and bound[01]{" + std::to_string(p.n) + "}");
            std::istringstream lines(out);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.find("push: ") != std::string::npos) {
                    EXPECT_TRUE(std::regex_match(line, push)) << line;
                } else if (line.compare(0, 16, "branch and bound") == 0) {
                    EXPECT_TRUE(std::regex_match(line, bound)) << line;
                }
            }
        }
    }
}

// The optimal leaves each node ends with, replayed from the push traces: a
// repair ("1push") or an improvement ("4push") makes them [p], a tie
// ("3push") appends p; an improvement that the bound drops at once (its line
// is followed by the "branch and bound" line) puts the earlier leaves back
// when `restore` is set. Counts those drops in `drops`.
std::map<std::string, std::vector<int> > replayLeaves(const std::string &trace, bool restore, int &drops) {
    std::map<std::string, std::vector<int> > leaves;
    static const std::regex push("([134])push: ([01]+) leaf: ([0-9]+)");
    std::vector<std::string> lines = splitLines(trace);
    for (std::size_t k = 0; k < lines.size(); k++) {
        std::smatch m;
        if (!std::regex_match(lines[k], m, push)) {
            continue;
        }
        std::vector<int> &set = leaves[m[2]];
        const int p = std::stoi(m[3]);
        const bool dropped = m[1] == "4" && k + 1 < lines.size() && startsWith(lines[k + 1], "branch and bound");
        if (dropped) {
            drops++;
        }
        if (m[1] == "3") {
            set.push_back(p);
        } else if (!(dropped && restore)) {
            set.assign(1, p);
        }
    }
    return leaves;
}

// The score stages' policy puts back a dropped child's earlier leaves, the
// NCP stage's keeps [p]: every node's recorded leaves are those the traces
// give under that rule.
TEST(EngineConfigurations, DroppedImprovementsKeepOrReplaceTheLeaves) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restoring" : "replacing");
        SearchPolicy policy;
        policy.objective = SearchPolicy::SCORE_OBJECTIVE;
        policy.estimate = SearchPolicy::SCORE_BOUND;
        policy.strictBound = true;
        policy.recordLeaves = true;
        policy.restoreLeavesOnDrop = restore;
        policy.pushTraces = true;
        policy.boundTraceWithSet = true;
        policy.hExactTrace = false;
        int drops = 0;
        for (std::uint32_t seed = 1; seed <= 60; seed++) {
            ScoreProblem p = randomProblem(seed + 900, optionsFor(seed, 4 + static_cast<int>(seed % 3), seed % 2 == 0));
            const std::string out = search(p, noEstimate(p.n), policy);
            std::map<std::string, std::vector<int> > expected = replayLeaves(out, restore, drops);
            depthfirst::forEachNode([&](const Set &set, const DFSNode &) {
                const std::vector<int> recorded = recordedLeaves(set);
                EXPECT_EQ(expected[bits(set)], recorded) << "seed " << seed << " set " << bits(set);
            });
        }
        // The problems do make the bound drop improved children.
        EXPECT_GT(drops, 0);
    }
}

// The incumbent hook sees every new incumbent; at that moment the recorded
// order's network has exactly the reported value, also with h files whose
// estimate is not a lower bound.
TEST(EngineConfigurations, IncumbentHookSeesTheNetworkOfEachIncumbent) {
    const ScoreProblem *current = nullptr;
    std::vector<std::pair<double, double> > seen; // (value, NCP of the recorded order's network)
    SearchPolicy policy;
    policy.hExactTrace = false;
    policy.onIncumbent = [&](float value) {
        seen.push_back(std::make_pair(static_cast<double>(value),
                                      networkNcp(*current, incumbentNetwork())));
    };
    for (std::uint32_t seed = 1; seed <= 80; seed++) {
        ScoreProblem p = randomProblem(seed + 7000, optionsFor(seed, 3 + static_cast<int>(seed % 5), seed % 3 == 0));
        current = &p;
        seen.clear();
        const std::string out = search(p, randomEntries(seed * 31u, p.n), policy);
        EXPECT_EQ(occurrences(out, "New solution: "), seen.size()) << seed;
        for (std::size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].first, seen[i].second) << "seed " << seed << " incumbent " << i;
            if (i > 0) {
                EXPECT_LT(seen[i].first, seen[i - 1].first);
            }
        }
    }
}

} // namespace

namespace {

// The iteration stamps run in a cycle: clearing every node's stamp after each
// iteration (or every second one) changes nothing that a search prints, under
// the plain policy and the score policies with and without recorded leaves,
// on problems whose nodes are repaired in consecutive iterations.
TEST(EngineConfigurations, IterationStampsClearedEarlyChangeNothing) {
    SearchPolicy ncp;
    SearchPolicy score;
    score.objective = SearchPolicy::SCORE_OBJECTIVE;
    score.estimate = SearchPolicy::SCORE_BOUND;
    score.restoreLeavesOnDrop = true;
    score.hExactTrace = false;
    SearchPolicy recording = score;
    recording.recordLeaves = true;
    recording.strictBound = true;
    recording.pushTraces = true;
    struct Case {
        const char *name;
        const SearchPolicy *policy;
        bool hFile; // random h file entries, or all -1
    };
    const std::vector<Case> cases = {
        {"NCP", &ncp, true}, {"score", &score, false}, {"score, leaves", &recording, false}};
    for (const Case &c : cases) {
        std::size_t iterations = 0;
        for (std::uint32_t seed : {8u, 10u, 11u, 12u}) {
            ScoreProblem p = randomProblem(seed + 7000, fixtureOptionsFor(seed, 10));
            const std::vector<int> entries = c.hFile ? randomEntries(seed, p.n) : noEstimate(p.n);
            // The order of the nodes to repair depends on the bucket count
            // that earlier searches in the process left: the search is
            // repeated until that no longer changes its output.
            depthfirst::lastStamp = 255;
            std::string expected = maskTimes(search(p, entries, *c.policy));
            for (std::string again; (again = maskTimes(search(p, entries, *c.policy))) != expected;) {
                expected = again;
            }
            iterations = std::max(iterations, occurrences(expected, "Beginning search iteration: "));
            for (std::uint8_t last : {1, 2}) {
                depthfirst::lastStamp = last;
                const std::string out = maskTimes(search(p, entries, *c.policy));
                EXPECT_EQ(expected, out) << c.name << ", seed " << seed << ", last stamp " << int(last);
            }
            depthfirst::lastStamp = 255;
        }
        // Some search goes on after its first iteration: the stamps are
        // cleared while nodes carry them.
        EXPECT_GE(iterations, 2u) << c.name;
    }
}

// A table built without room for leaves, of every possible set or hashed,
// serves the searches that record none, and refuses one that records them.
TEST(EngineConfigurations, TableWithoutLeavesRefusesRecordingSearches) {
    ScoreProblem p = randomProblem(7010, fixtureOptionsFor(10, 6));
    TempDir dir;
    const std::string pss = dir.write("scores.pss", p.toPss());
    mi_naive_bayes = noEstimate(p.n);
    for (depthfirst::NodeTable table : {depthfirst::NodeTable::direct, depthfirst::NodeTable::hashed}) {
        SCOPED_TRACE(table == depthfirst::NodeTable::direct ? "direct" : "hashed");
        SearchPolicy policy;
        policy.recordLeaves = true;
        depthfirst::incumbentFound = false;
        captureStdout([&]() {
            depthfirst::readScoresAndBuild(pss, false, table);
            EXPECT_THROW(depthfirst::runSearch(policy), std::logic_error);
            policy.recordLeaves = false;
            depthfirst::runSearch(policy);
        });
        EXPECT_TRUE(depthfirst::incumbentFound);
        Set goal(static_cast<std::size_t>(p.n));
        goal.set(static_cast<std::size_t>(p.n - 1));
        EXPECT_THROW(depthfirst::recordedLeaves(goal), std::logic_error);
    }
}

// A search of some 27 variables may expand or drop more than 2^31 nodes: the
// counters are 64 bits wide (printf checks the formats that print them), and
// the time file's prune count is written whole.
TEST(SearchCounters, HoldAndPrintCountsBeyondTwoToThe31) {
    static_assert(std::is_same<decltype(depthfirst::nodesExpanded), std::int64_t>::value, "nodes expanded");
    static_assert(std::is_same<decltype(depthfirst::num_prune), std::int64_t>::value, "children dropped");
    static_assert(std::is_same<decltype(layered::SearchResults::pruned), std::int64_t>::value, "successors dropped");
    TempDir dir;
    const std::string timeFile = dir.file("time.txt");
    depthfirst::num_prune = (std::int64_t(1) << 32) + 5;
    depthfirst::appendPruneCount(timeFile);
    depthfirst::num_prune = 0;
    EXPECT_EQ("num_prune: 4294967301\n", readFile(timeFile));
}

// A chain of m features and the class whose best orders are unique under
// either objective and far cheaper than any other, so that a search of it is
// short however long the chain: feature v > 0 stores {v - 1, class} (cheap,
// with class parameters, as v - 1 has many values) and {} (dear, none);
// feature 0 stores {} alone. The least cost places the chain in ascending
// order, the least NCP in descending order; a search with an exact estimate
// keeps to the sets on that order.
ScoreProblem chainProblem(std::uint32_t seed, int m) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> eighths(1, 400);
    ScoreProblem p;
    p.n = m + 1;
    for (int v = 0; v <= m; v++) {
        p.cardinalities.push_back(v == m ? 2 : 40);
        p.names.push_back(v == m ? std::string("Class") : "F" + std::to_string(v));
        std::vector<std::pair<Set, float> > sets;
        if (v > 0 && v < m) {
            Set previous(static_cast<std::size_t>(p.n));
            previous.set(static_cast<std::size_t>(v - 1));
            previous.set(static_cast<std::size_t>(m));
            sets.push_back(std::make_pair(previous, static_cast<float>(eighths(rng)) / 8.0f));
        }
        if (v < m) {
            sets.push_back(
                std::make_pair(Set(static_cast<std::size_t>(p.n)), 100000.0f + static_cast<float>(eighths(rng)) / 8.0f));
        }
        p.sets.push_back(sets);
    }
    return p;
}

// The problem of independent groups of features and one class: the features
// of each group (a problem of its own) numbered after the earlier groups',
// its class the whole problem's (of two values). Every stored parent set of a
// feature lies within its group and the class, and the groups' orders
// interleave freely: an order's cost (and NCP) is the sum of what it gives
// each group, and the optimum is the sum of the groups' optima.
ScoreProblem groupedProblem(std::vector<ScoreProblem> &groups) {
    ScoreProblem w;
    w.n = 1;
    for (ScoreProblem &group : groups) {
        w.n += group.n - 1;
        group.cardinalities.back() = 2;
    }
    int first = 0;
    for (const ScoreProblem &group : groups) {
        const int features = group.n - 1;
        for (int v = 0; v < features; v++) {
            w.cardinalities.push_back(group.cardinalities[static_cast<std::size_t>(v)]);
            w.names.push_back("F" + std::to_string(first + v));
            std::vector<std::pair<Set, float> > sets;
            for (const std::pair<Set, float> &stored : group.sets[static_cast<std::size_t>(v)]) {
                Set parents(static_cast<std::size_t>(w.n));
                for (int u = 0; u <= features; u++) {
                    if (stored.first.test(static_cast<std::size_t>(u))) {
                        parents.set(static_cast<std::size_t>(u == features ? w.n - 1 : first + u));
                    }
                }
                sets.push_back(std::make_pair(parents, stored.second));
            }
            w.sets.push_back(sets);
        }
        first += features;
    }
    w.cardinalities.push_back(2);
    w.names.push_back("Class");
    w.sets.push_back({std::make_pair(Set(static_cast<std::size_t>(w.n)), 1.0f)});
    return w;
}

// Random groups of the given feature counts and a chain of the rest of the
// n - 1 features (the first variables: the lowest bits of a node's number,
// which keeps the nodes near one another in a table of every possible set).
std::vector<ScoreProblem> chainedGroups(std::uint32_t seed, int n, const std::vector<int> &groupFeatures,
                                        bool manyTies) {
    int chain = n - 1;
    for (int features : groupFeatures) {
        chain -= features;
    }
    std::vector<ScoreProblem> groups = {chainProblem(seed + 99, chain)};
    for (std::size_t k = 0; k < groupFeatures.size(); k++) {
        const std::uint32_t groupSeed = seed + static_cast<std::uint32_t>(k);
        groups.push_back(randomProblem(groupSeed, optionsFor(groupSeed, groupFeatures[k] + 1, manyTies)));
    }
    return groups;
}

// The policies of the programs that record leaves and of those that do not,
// with every trace line on.
struct TablePolicy {
    const char *name;
    SearchPolicy policy;
    bool hFile; // random h file entries, or all -1
};

std::vector<TablePolicy> tablePolicies() {
    SearchPolicy depthsearch;
    SearchPolicy topscore = twoobjective::stagePolicy(twoobjective::TOPSCORE);
    topscore.hExactTrace = true;
    SearchPolicy ncpfirst = twoobjective::stagePolicy(twoobjective::NCPFIRST);
    ncpfirst.hExactTrace = true;
    SearchPolicy scorefirst = twoobjective::stagePolicy(twoobjective::SCOREFIRST);
    return {{"depthsearch", depthsearch, true},
            {"topscore", topscore, false},
            {"ncpfirst", ncpfirst, false},
            {"scorefirst", scorefirst, false}};
}

// A search's output without its timer lines (long outputs: a regular
// expression over them would take most of the test's time).
std::string withoutTimerLines(const std::string &out) {
    std::string kept;
    std::size_t begin = 0;
    while (begin < out.size()) {
        std::size_t end = out.find('\n', begin);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(begin, 1, " ") != 0 || out.find(" wall, ", begin) >= end) {
            kept.append(out, begin, end - begin);
        }
        begin = end;
    }
    return kept;
}

// A node's fields and (when recorded) its leaves, as text.
std::string nodeText(const varset &set, const DFSNode &node, bool leaves) {
    std::string text = std::to_string(node.g) + " " + std::to_string(node.h) + " " + std::to_string(node.hExact) +
                       " " + std::to_string(node.leaf) + " " + std::to_string(node.exactLeaf) + " " +
                       std::to_string(node.state) + " " + std::to_string(node.stamp);
    if (leaves) {
        text += " leaves";
        for (int leaf : recordedLeaves(set)) {
            text += " " + std::to_string(leaf);
        }
    }
    return text;
}

// Every node the last search made (a walk over a hashed table: one over a
// table of every possible set reads all of it).
std::map<varset, std::string> madeNodes(bool leaves) {
    std::map<varset, std::string> nodes;
    depthfirst::forEachNode([&](const varset &set, const DFSNode &node) { nodes[set] = nodeText(set, node, leaves); });
    return nodes;
}

// The searches below touch a few nodes each in many huge pages of a table
// of every possible set: they keep to base pages, which they fill no better
// but commit no more than they touch.
class NodeTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
    static void TearDownTestSuite() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
};

// Past 24 variables a table of every possible set and a hashed one give the
// same search: every line printed, every node made with its fields and leaves.
TEST_F(NodeTables, DirectAndHashedSearchesAgreePastTwentyFourVariables) {
    struct Problem {
        std::uint32_t seed;
        int n;
        std::vector<int> groups;
        bool manyTies;
    };
    const std::vector<Problem> problems = {
        {9100, 25, {4}, false}, {9300, 27, {3, 2}, true}};
    for (const Problem &problem : problems) {
        std::vector<ScoreProblem> groups = chainedGroups(problem.seed, problem.n, problem.groups, problem.manyTies);
        const ScoreProblem p = groupedProblem(groups);
        for (const TablePolicy &c : tablePolicies()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(p.n) + " variables");
            const std::vector<int> entries = c.hFile ? randomEntries(problem.seed, p.n) : noEstimate(p.n);
            // The first search leaves the bucket count of the nodes to repair
            // (whose order the output shows) where both others find it.
            search(p, entries, c.policy, depthfirst::NodeTable::direct);
            const std::string hashed =
                withoutTimerLines(search(p, entries, c.policy, depthfirst::NodeTable::hashed));
            const std::map<varset, std::string> hashedNodes = madeNodes(c.policy.recordLeaves);
            const std::string direct =
                withoutTimerLines(search(p, entries, c.policy, depthfirst::NodeTable::direct));
            EXPECT_TRUE(depthfirst::incumbentFound);
            EXPECT_GT(direct.size(), 0u);
            EXPECT_TRUE(direct == hashed);
            for (const std::pair<const varset, std::string> &made : hashedNodes) {
                const DFSNode *node = depthfirst::findNode(made.first);
                ASSERT_NE(nullptr, node) << bits(made.first);
                EXPECT_EQ(made.second, nodeText(made.first, *node, c.policy.recordLeaves)) << bits(made.first);
            }
        }
    }
}

// Past 24 variables the search over a table of every possible set finds the
// optimum that the checker finds group by group, under either objective.
TEST_F(NodeTables, DirectSearchesPastTwentyFourVariablesAreExact) {
    SearchPolicy ncp;
    ncp.hExactTrace = false;
    SearchPolicy score = twoobjective::stagePolicy(twoobjective::SCOREFIRST);
    for (std::uint32_t seed : {9400u, 9500u}) {
        std::vector<ScoreProblem> groups = chainedGroups(seed, 25, {3, 2}, seed == 9500u);
        const ScoreProblem p = groupedProblem(groups);
        double leastNcp = 0;
        double leastCost = 0;
        for (const ScoreProblem &group : groups) {
            leastNcp += minimumNcp(group).value;
            leastCost += minimumCost(group).value;
        }
        search(p, noEstimate(p.n), ncp, depthfirst::NodeTable::direct);
        EXPECT_EQ(leastNcp, depthfirst::optimal) << "NCP, seed " << seed;
        std::vector<Set> network;
        captureStdout([&]() { network = incumbentNetwork(); });
        EXPECT_EQ(leastNcp, networkNcp(p, network)) << seed;
        search(p, noEstimate(p.n), score, depthfirst::NodeTable::direct);
        EXPECT_EQ(leastCost, depthfirst::optimal) << "cost, seed " << seed;
        captureStdout([&]() { network = incumbentNetwork(); });
        EXPECT_EQ(leastCost, networkCost(p, network)) << seed;
    }
}

} // namespace
