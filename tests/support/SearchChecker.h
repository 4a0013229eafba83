#ifndef BNSL_TESTS_SUPPORT_SEARCHCHECKER_H
#define BNSL_TESTS_SUPPORT_SEARCHCHECKER_H

// Random score fixtures for the search programs and an independent checker:
// dynamic programming over variable sets, written without any of the search
// code, giving the optimum the searches must find.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/dynamic_bitset.hpp>

namespace testsupport {

typedef boost::dynamic_bitset<> Set;

// The local scores of a small problem: per variable, its stored parent sets
// with their costs (negated log scores). The class is the last variable.
struct ScoreProblem {
    int n = 0;
    std::vector<int> cardinalities;
    std::vector<std::string> names;
    std::vector<std::vector<std::pair<Set, float> > > sets; // per variable

    // The pss text of the problem (scores are the negated costs).
    std::string toPss() const;
};

struct FixtureOptions {
    int n = 5;                 // number of variables, class included
    int maxCardinality = 3;    // values per variable: 2 .. maxCardinality
    int maxParents = 3;        // largest stored parent set
    double keepProbability = 0.5; // chance that a candidate set is stored
    bool emptySetAlways = true;   // store the empty set for every variable
    // Costs are distinct multiples of 1/8 (exact in single precision) when
    // false; when true many costs repeat, to make ties.
    bool manyTies = false;
    // Costs with three decimals, as in real score files: single precision
    // holds them and their sums only approximately (overrides manyTies).
    bool decimalCosts = false;
};

// A random problem; deterministic for a given seed.
ScoreProblem randomProblem(std::uint32_t seed, const FixtureOptions &options);

// Fixture options of n variables that vary with the seed: values per
// variable, parent limit, chance to store a set, and ties on every fourth
// seed.
FixtureOptions fixtureOptionsFor(std::uint32_t seed, int n);

// The cheapest stored parent set of v inside `candidates` (ties: the first in
// the stored list); false when none fits.
bool cheapestParents(const ScoreProblem &p, int v, const Set &candidates, Set &parents, float &cost);

// Parameters of v involving the class when v takes `parents`: 0 unless the
// class is a parent, else (r_v - 1) times the product of the parents' values.
double classParameters(const ScoreProblem &p, int v, const Set &parents);

// Objectives over the orders that start with the class, each feature taking
// its cheapest stored parent set among the variables placed before it.
// Infeasible orders (a feature with no stored set among its predecessors) do
// not count. The values are +infinity when no order is feasible.
struct CheckerResult {
    double value;                     // optimum of the (first) objective
    double second;                    // lexicographic: best second objective
    std::vector<int> order;           // one optimal order (class first)
    std::vector<Set> parents;         // its parent sets (class: empty)
};

// Minimum NCP.
CheckerResult minimumNcp(const ScoreProblem &p);
// Minimum total cost of the features' parent sets.
CheckerResult minimumCost(const ScoreProblem &p);
// Minimum NCP, then among the orders reaching it the minimum total cost.
CheckerResult minimumNcpThenCost(const ScoreProblem &p);
// Minimum total cost, then among the orders reaching it the minimum NCP.
CheckerResult minimumCostThenNcp(const ScoreProblem &p);

// NCP and total cost of a network given as one parent set per variable.
double networkNcp(const ScoreProblem &p, const std::vector<Set> &parents);
double networkCost(const ScoreProblem &p, const std::vector<Set> &parents);

// An h line (no newline) of the given entries, and one of n entries -1.
std::string hLineOf(const std::vector<int> &entries);
std::string allMinusOne(int n);

// Parses the "variable_%d parents = <bits>" lines of a program's output
// (or another label given as `prefix`, e.g. "varaible_").
std::vector<Set> parseParentLines(const std::string &output, int n,
                                  const std::string &prefix = "variable_");

// The placement order of a layered search's reconstruction, from its
// "node: <set> leaf: <v>" lines (which walk back from the full set).
std::vector<int> placementOrder(const std::string &output);

// The net file of a network: row r holds, comma-separated, 1 where r is a
// parent of the column's variable and 0 elsewhere.
std::string netText(const std::vector<Set> &parents);

} // namespace testsupport

#endif
