#ifndef BNSL_TESTS_SUPPORT_PATTERNDATABASEFIXTURES_H
#define BNSL_TESTS_SUPPORT_PATTERNDATABASEFIXTURES_H

// Fixtures of the heuristic tests: a calculator over an explicit list of
// (parent set, cost), random instances, and an independent brute-force
// remaining cost.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"

namespace fixtures {

typedef boost::dynamic_bitset<> Set;

inline Set makeSet(int n, std::initializer_list<int> members) {
    Set s(n);
    for (int m : members) {
        s.set(m);
    }
    return s;
}

// A variable's stored parent sets with their costs.
typedef std::vector<std::pair<Set, float> > ParentList;

// Answers queries over an explicit list, following the calculator
// conventions (FLT_MAX when nothing fits, 0 / null for negative positions,
// FLT_MAX / null at or past the end).
class ListCalculator : public bestscorecalculators::BestScoreCalculator {
public:
    ListCalculator(int variable, int n, ParentList list) : list(std::move(list)) {
        this->variable = variable;
        this->variableCount = n;
        std::stable_sort(this->list.begin(), this->list.end(),
                         [](const std::pair<Set, float> &a, const std::pair<Set, float> &b) {
                             return a.second < b.second;
                         });
    }
    float getScore(varset &candidates) override {
        queries++;
        for (std::size_t k = 0; k < list.size(); k++) {
            if (list[k].first.is_subset_of(candidates)) {
                best = static_cast<int>(k);
                return list[k].second;
            }
        }
        best = -1;
        return FLT_MAX;
    }
    float getScore(int index) override {
        if (index < 0) {
            return 0;
        }
        if (index >= size()) {
            return FLT_MAX;
        }
        return list[index].second;
    }
    varset *getParents(int index) override {
        if (index < 0 || index >= size()) {
            return nullptr;
        }
        return &list[index].first;
    }
    varset *getParents() override { return best < 0 ? nullptr : &list[best].first; }
    void initialize(const scoring::ScoreCache &) override {}
    int size() override { return static_cast<int>(list.size()); }
    void print() override {}

    ParentList list;
    int best = -1;
    long queries = 0;
};

// An instance: the stored parent sets of every variable.
struct Instance {
    int n;
    std::vector<ParentList> sets;

    std::vector<bestscorecalculators::BestScoreCalculator *> calculators() const {
        std::vector<bestscorecalculators::BestScoreCalculator *> result;
        for (int v = 0; v < n; v++) {
            result.push_back(new ListCalculator(v, n, sets[v]));
        }
        return result;
    }
};

// Owns a set of calculators for one test.
struct Calculators {
    explicit Calculators(const Instance &instance) : spgs(instance.calculators()) {}
    ~Calculators() {
        for (auto *c : spgs) {
            delete c;
        }
    }
    Calculators(const Calculators &) = delete;
    Calculators &operator=(const Calculators &) = delete;
    std::vector<bestscorecalculators::BestScoreCalculator *> spgs;
};

// A random instance of n variables: usually the empty parent set (sometimes
// missing, so that some placements have no admissible parent set), and a few
// random parent sets. Costs are multiples of 0.5 and often exactly 0.
inline Instance randomInstance(std::mt19937 &rng, int n) {
    Instance instance;
    instance.n = n;
    std::uniform_int_distribution<int> cost(0, 16);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> extra(0, 5);
    for (int v = 0; v < n; v++) {
        ParentList list;
        if (percent(rng) < 85) {
            list.push_back(std::make_pair(Set(n), cost(rng) * 0.5f + (percent(rng) < 30 ? 0 : 4)));
        }
        int count = extra(rng);
        for (int k = 0; k < count; k++) {
            Set parents(n);
            for (int u = 0; u < n; u++) {
                if (u != v && percent(rng) < 35) {
                    parents.set(u);
                }
            }
            bool duplicate = false;
            for (const auto &entry : list) {
                duplicate = duplicate || entry.first == parents;
            }
            if (!duplicate) {
                list.push_back(std::make_pair(parents, percent(rng) < 20 ? 0.0f : cost(rng) * 0.5f));
            }
        }
        instance.sets.push_back(list);
    }
    return instance;
}

// Cheapest stored set of v inside `available`; infinity when none is.
inline double bestCost(const Instance &instance, int v, const Set &available) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto &entry : instance.sets[v]) {
        if (entry.first.is_subset_of(available) && entry.second < best) {
            best = entry.second;
        }
    }
    return best;
}

// The least cost of placing every variable outside U after U, over all
// orders of those variables, each taking its cheapest stored parent set
// among the variables placed before it. Infinity when no order is possible.
inline double bruteForceRemaining(const Instance &instance, const Set &U) {
    std::vector<int> rest;
    for (int v = 0; v < instance.n; v++) {
        if (!U.test(v)) {
            rest.push_back(v);
        }
    }
    double best = std::numeric_limits<double>::infinity();
    do {
        Set available = U;
        double total = 0;
        for (int v : rest) {
            total += bestCost(instance, v, available);
            available.set(v);
        }
        best = std::min(best, total);
    } while (std::next_permutation(rest.begin(), rest.end()));
    return best;
}

// All 2^n subsets of n variables.
inline std::vector<Set> allSubsets(int n) {
    std::vector<Set> result;
    for (unsigned long mask = 0; mask < (1ul << n); mask++) {
        result.push_back(Set(n, mask));
    }
    return result;
}

// A heuristic returning fixed values, for testing how estimates are combined.
class FixedHeuristic : public heuristics::Heuristic {
public:
    FixedHeuristic(float value, bool completes = false, int reportedSize = 1)
        : value(value), completes(completes), reportedSize(reportedSize) {}
    float h(const varset &, bool &complete) override {
        calls++;
        if (completes) {
            complete = true;
        }
        return value;
    }
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &) override {}
    int size() override { return reportedSize; }
    void print() override {}
    void printStatistics() override {}
    float value;
    bool completes;
    int reportedSize;
    int calls = 0;
};

} // namespace fixtures

#endif
