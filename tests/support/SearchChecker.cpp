/*
 * Makes seeded parent-set score problems and finds their optimum by exhaustive dynamic
 * programming. It also turns networks into text and reads search output back. randomProblem
 * stores, for each variable, a random share of its small parent sets with distinct costs. solve
 * places the class first, then adds features one at a time over bitmasks of placed features. Each
 * feature takes its cheapest stored set among the earlier variables, and two objectives are
 * minimised lexicographically. The four minimum functions pick those objectives from
 * classParameters and the stored costs; networkNcp and networkCost score a given network the same
 * way.
 */
#include "support/SearchChecker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>

namespace testsupport {

namespace {

const double INF = std::numeric_limits<double>::infinity();

// All subsets of `pool` with at most k members, as sets of n bits.
void subsetsUpTo(const std::vector<int> &pool, int k, int n, std::vector<Set> &out) {
    std::vector<int> chosen;
    // Each call pushes the current set before extending it with later pool members only, so each
    // subset of at most k members comes out once, the empty set included. E.g. pool {0, 1, 2}, k =
    // 2: {}, {0}, {0,1}, {0,2}, {1}, {1,2}, {2}.
    std::function<void(std::size_t)> rec = [&](std::size_t start) {
        Set s(n);
        for (int c : chosen) {
            s.set(c);
        }
        out.push_back(s);
        if (static_cast<int>(chosen.size()) == k) {
            return;
        }
        for (std::size_t i = start; i < pool.size(); i++) {
            chosen.push_back(pool[i]);
            rec(i + 1);
            chosen.pop_back();
        }
    };
    rec(0);
}

// Lexicographic dynamic programming over the sets that hold the class.
// first/second give the two step objectives of placing v with `parents`.
template <typename First, typename Second>
CheckerResult solve(const ScoreProblem &p, First first, Second second) {
    const int n = p.n;
    const int features = n - 1;
    // The masks are 32-bit, so there must be fewer than 32 features; the tables hold 2^features
    // entries.
    const std::uint32_t full = (1u << features) - 1;
    // Index by the feature bits only; the class is always placed first.
    std::vector<double> best1(full + 1, INF), best2(full + 1, INF);
    std::vector<int> lastVariable(full + 1, -1);
    best1[0] = 0;
    best2[0] = 0;
    for (std::uint32_t s = 1; s <= full; s++) {
        for (int v = 0; v < features; v++) {
            if (!(s & (1u << v))) {
                continue;
            }
            std::uint32_t before = s & ~(1u << v);
            // A subset that no feasible order reaches is not extended.
            if (best1[before] == INF) {
                continue;
            }
            Set candidates(n);
            candidates.set(n - 1);
            for (int u = 0; u < features; u++) {
                if (before & (1u << u)) {
                    candidates.set(u);
                }
            }
            Set parents;
            float cost;
            // The parent set is picked by cost alone, even when the first objective is NCP. A
            // feature with no stored set inside candidates cannot be the last one placed in s.
            if (!cheapestParents(p, v, candidates, parents, cost)) {
                continue;
            }
            double a = best1[before] + first(v, parents, cost);
            double b = best2[before] + second(v, parents, cost);
            // Strict comparisons keep the first v found when both objectives tie.
            if (a < best1[s] || (a == best1[s] && b < best2[s])) {
                best1[s] = a;
                best2[s] = b;
                lastVariable[s] = v;
            }
        }
    }
    CheckerResult result;
    result.value = best1[full];
    result.second = best2[full];
    result.parents.assign(n, Set(n));
    if (best1[full] == INF) {
        return result;
    }
    // Walking lastVariable back from the full mask removes one feature per step, which gives the
    // order from last to first.
    std::vector<int> reversed;
    std::uint32_t s = full;
    while (s != 0) {
        int v = lastVariable[s];
        reversed.push_back(v);
        s &= ~(1u << v);
    }
    result.order.push_back(n - 1);
    Set placed(n);
    placed.set(n - 1);
    // When replayed forward, placed equals the candidate set the recursion used at that step, so
    // the same parents come back. The class keeps its empty set.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        Set parents;
        float cost;
        cheapestParents(p, *it, placed, parents, cost);
        result.parents[*it] = parents;
        result.order.push_back(*it);
        placed.set(*it);
    }
    return result;
}

} // namespace

std::string ScoreProblem::toPss() const {
    std::ostringstream out;
    // Only parent_limit depends on the problem; it is n - 1.
    out << "META pss_version = 0.1\n"
        << "META input_file=random.csv\n"
        << "META num_records=100\n"
        << "META parent_limit=" << n - 1 << "\n"
        << "META score_type=bic\n"
        << "META ess=1\n\n";
    char buffer[64];
    for (int v = 0; v < n; v++) {
        out << "VAR " << names[v] << "\n";
        out << "META arity=" << cardinalities[v] << "\n";
        out << "META values=";
        for (int k = 0; k < cardinalities[v]; k++) {
            out << "v" << k << " ";
        }
        out << "\n";
        for (const auto &entry : sets[v]) {
            // Scores are the negated costs written with %f (six decimals), followed by the parent
            // names in index order.
            snprintf(buffer, sizeof buffer, "%f ", -static_cast<double>(entry.second));
            out << buffer;
            for (std::size_t j = entry.first.find_first(); j != Set::npos; j = entry.first.find_next(j)) {
                out << names[j] << " ";
            }
            out << "\n";
        }
        out << "\n";
    }
    return out.str();
}

ScoreProblem randomProblem(std::uint32_t seed, const FixtureOptions &options) {
    std::mt19937 rng(seed);
    ScoreProblem p;
    p.n = options.n;
    for (int v = 0; v < p.n; v++) {
        std::uniform_int_distribution<int> card(2, std::max(2, options.maxCardinality));
        p.cardinalities.push_back(card(rng));
        p.names.push_back(v == p.n - 1 ? std::string("Class") : "F" + std::to_string(v));
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int v = 0; v < p.n; v++) {
        std::vector<int> others;
        for (int u = 0; u < p.n; u++) {
            if (u != v) {
                others.push_back(u);
            }
        }
        std::vector<Set> candidates;
        subsetsUpTo(others, options.maxParents, p.n, candidates);
        std::vector<Set> kept;
        for (const Set &s : candidates) {
            // When emptySetAlways holds, the empty set is kept without a draw, so the option
            // shifts every later random value for the same seed.
            if ((s.none() && options.emptySetAlways) || unit(rng) < options.keepProbability) {
                kept.push_back(s);
            }
        }
        // Distinct costs within a variable: a unique cheapest set for every
        // candidate set. With many ties the costs come from a small range, so
        // that different orders often reach the same total.
        const int range = options.manyTies ? static_cast<int>(kept.size()) + 2
                                           : 400 * static_cast<int>(kept.size()) + 8;
        // Costs are distinct within a variable because they come from a shuffle of 1 .. range.
        // Without ties, values are divided by 8, e.g. 13 gives 1.625; with ties the range is only
        // two more than the number of stored sets.
        std::vector<int> pool(range);
        for (int i = 0; i < range; i++) {
            pool[i] = i + 1;
        }
        std::shuffle(pool.begin(), pool.end(), rng);
        std::vector<std::pair<Set, float> > entries;
        for (std::size_t i = 0; i < kept.size(); i++) {
            float cost = options.manyTies ? static_cast<float>(pool[i])
                                          : static_cast<float>(pool[i]) / 8.0f;
            if (options.decimalCosts) {
                // E.g. pool value 5 gives 105.005, which a float holds only approximately.
                cost = static_cast<float>(100.0 + pool[i] * 1.001);
            }
            entries.push_back(std::make_pair(kept[i], cost));
        }
        p.sets.push_back(entries);
    }
    return p;
}

bool cheapestParents(const ScoreProblem &p, int v, const Set &candidates, Set &parents, float &cost) {
    bool found = false;
    for (const auto &entry : p.sets[v]) {
        // Strict < keeps the earliest stored entry when costs are equal; cost is written only when
        // some set fits.
        if (entry.first.is_subset_of(candidates) && !entry.first[v] &&
            (!found || entry.second < cost)) {
            parents = entry.first;
            cost = entry.second;
            found = true;
        }
    }
    return found;
}

double classParameters(const ScoreProblem &p, int v, const Set &parents) {
    const int c = p.n - 1;
    if (!parents[c]) {
        return 0.0;
    }
    // E.g. v with 3 values, parents Class (2 values) and F1 (3 values): (3 - 1) * 2 * 3 = 12.
    double product = 1.0;
    for (int j = 0; j < p.n; j++) {
        if (parents[j] && j != v) {
            product *= p.cardinalities[j];
        }
    }
    return (p.cardinalities[v] - 1) * product;
}

CheckerResult minimumNcp(const ScoreProblem &p) {
    return solve(
        p, [&](int v, const Set &pa, float) { return classParameters(p, v, pa); },
        [](int, const Set &, float) { return 0.0; });
}

CheckerResult minimumCost(const ScoreProblem &p) {
    return solve(
        p, [](int, const Set &, float cost) { return static_cast<double>(cost); },
        [](int, const Set &, float) { return 0.0; });
}

CheckerResult minimumNcpThenCost(const ScoreProblem &p) {
    return solve(
        p, [&](int v, const Set &pa, float) { return classParameters(p, v, pa); },
        [](int, const Set &, float cost) { return static_cast<double>(cost); });
}

CheckerResult minimumCostThenNcp(const ScoreProblem &p) {
    return solve(
        p, [](int, const Set &, float cost) { return static_cast<double>(cost); },
        [&](int v, const Set &pa, float) { return classParameters(p, v, pa); });
}

double networkNcp(const ScoreProblem &p, const std::vector<Set> &parents) {
    double total = 0;
    for (int v = 0; v < p.n; v++) {
        total += classParameters(p, v, parents[v]);
    }
    return total;
}

double networkCost(const ScoreProblem &p, const std::vector<Set> &parents) {
    double total = 0;
    // The class is skipped, as in solve, which places it first at no cost. A feature whose exact
    // parent set is not stored makes the total infinite.
    for (int v = 0; v < p.n - 1; v++) {
        bool found = false;
        for (const auto &entry : p.sets[v]) {
            if (entry.first == parents[v]) {
                total += entry.second;
                found = true;
                break;
            }
        }
        if (!found) {
            return INF;
        }
    }
    return total;
}

FixtureOptions fixtureOptionsFor(std::uint32_t seed, int n) {
    FixtureOptions options;
    options.n = n;
    // E.g. seed 5: maxCardinality 4, maxParents 3, keepProbability 0.3, manyTies on.
    options.maxCardinality = 2 + static_cast<int>(seed % 3);
    options.maxParents = 1 + static_cast<int>(seed % 3);
    options.keepProbability = 0.3 + 0.1 * static_cast<double>(seed % 5);
    options.manyTies = seed % 4 == 1;
    return options;
}

std::string hLineOf(const std::vector<int> &entries) {
    std::string s;
    for (std::size_t i = 0; i < entries.size(); i++) {
        // Commas go only between entries. An empty list gives an empty string, and allMinusOne(3)
        // gives -1,-1,-1.
        s += (i == 0 ? "" : ",") + std::to_string(entries[i]);
    }
    return s;
}

std::string allMinusOne(int n) { return hLineOf(std::vector<int>(static_cast<std::size_t>(n), -1)); }

std::vector<Set> parseParentLines(const std::string &output, int n, const std::string &prefix) {
    std::vector<Set> result(n, Set(n));
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Lines without the prefix or the parents marker, with an index outside 0 .. n - 1, or
        // with a bit string that is not n long are skipped. A later line overwrites an earlier one
        // for the same variable, and unlisted variables stay empty.
        if (line.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string::size_type eq = line.find(" parents = ");
        if (eq == std::string::npos) {
            continue;
        }
        int v = std::atoi(line.substr(prefix.size(), eq - prefix.size()).c_str());
        // 11 is the length of the parents marker.
        std::string text = line.substr(eq + 11);
        if (v < 0 || v >= n || static_cast<int>(text.size()) != n) {
            continue;
        }
        // The dynamic_bitset string constructor reads the last character as bit 0, so the text
        // lists variables from n - 1 down to 0.
        result[v] = Set(text);
    }
    return result;
}

std::vector<int> placementOrder(const std::string &output) {
    std::istringstream in(output);
    std::string line;
    std::vector<int> reversed;
    while (std::getline(in, line)) {
        std::string::size_type k = line.find(" leaf: ");
        if (line.compare(0, 6, "node: ") == 0 && k != std::string::npos) {
            // 7 is the length of the leaf marker; atoi reads the number that follows it.
            reversed.push_back(std::atoi(line.c_str() + k + 7));
        }
    }
    return std::vector<int>(reversed.rbegin(), reversed.rend());
}

std::string netText(const std::vector<Set> &parents) {
    std::string s;
    const std::size_t n = parents.size();
    for (std::size_t r = 0; r < n; r++) {
        for (std::size_t c = 0; c < n; c++) {
            // Entry (r, c) is 1 when r is a parent of c. E.g. n = 2 and parents[1] = {0} give rows
            // 0,1 and 0,0.
            s += std::string(c ? "," : "") + (parents[c][r] ? "1" : "0");
        }
        s += "\n";
    }
    return s;
}

} // namespace testsupport
