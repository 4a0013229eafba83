/*
 * Computes, by dynamic programming over bitmasks of the features, the answer the bounded layered
 * search should give, so that tests can compare against it. greedyNcpBound first builds an upper
 * bound UB by repeatedly appending the cheapest placeable feature. boundedNcp then fills g over
 * every mask in increasing numeric order, extending only from masks it kept earlier. It keeps a
 * mask only while that mask's cost plus the h-file estimate of the features outside it stays below
 * UB. Both functions price a feature with stepCost: the NCP of its cheapest stored parent set
 * among the class and the features already placed.
 */
#include "support/BoundedSearchChecker.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace testsupport {

namespace {

const double INF = std::numeric_limits<double>::infinity();

// The set holding the class and the features of `mask`.
Set placedSet(const ScoreProblem &p, std::uint32_t mask) {
    Set s(p.n);
    // The class is the last variable and is always in the candidate set, so every feature may take
    // it as a parent; feature v is bit v of the mask.
    s.set(p.n - 1);
    for (int v = 0; v < p.n - 1; v++) {
        if (mask & (1u << v)) {
            s.set(v);
        }
    }
    return s;
}

// NCP of placing v after the features of `before`; false when v has no
// stored parent set among them.
bool stepCost(const ScoreProblem &p, std::uint32_t before, int v, double &c) {
    Set parents;
    float cost;
    if (!cheapestParents(p, v, placedSet(p, before), parents, cost)) {
        return false;
    }
    c = classParameters(p, v, parents);
    return true;
}

} // namespace

double greedyNcpBound(const ScoreProblem &p) {
    const int features = p.n - 1;
    double ub = 0;
    std::uint32_t cur = 0;
    for (int k = 0; k < features; k++) {
        int pick = -1;
        double best = 0;
        for (int v = 0; v < features; v++) {
            double c;
            // The strict < keeps the first, lowest-index feature among equal costs.
            if (!(cur & (1u << v)) && stepCost(p, cur, v, c) && (pick < 0 || c < best)) {
                pick = v;
                best = c;
            }
        }
        // No unplaced feature has a stored parent set among the placed ones, so the greedy order
        // cannot be completed.
        if (pick < 0) {
            return INF;
        }
        ub += best;
        cur |= 1u << pick;
    }
    return ub;
}

double boundedNcp(const ScoreProblem &p, const std::vector<int> &entries) {
    const int features = p.n - 1;
    const int rC = p.cardinalities[p.n - 1];
    const double ub = greedyNcpBound(p);
    if (ub == INF) {
        return INF;
    }
    // With 3 features, full is 0b111 = 7, so g and kept get 8 entries, one per subset.
    const std::uint32_t full = (1u << features) - 1;
    std::vector<double> g(full + 1, INF);
    std::vector<bool> kept(full + 1, false);
    g[0] = 0;
    kept[0] = true;
    // Every predecessor is s with one bit cleared, which is numerically smaller than s, so its g
    // and kept are final by the time s is reached.
    for (std::uint32_t s = 1; s <= full; s++) {
        for (int v = 0; v < features; v++) {
            const std::uint32_t before = s & ~(1u << v);
            double c;
            // Only kept predecessors extend; a set reachable solely through dropped sets stays at
            // infinity.
            if ((s & (1u << v)) && kept[before] && stepCost(p, before, v, c)) {
                g[s] = std::min(g[s], g[before] + c);
            }
        }
        double e = 0;
        for (int v = 0; v < features; v++) {
            // Features beyond the length of entries count as -1 and add nothing.
            if (!(s & (1u << v)) && v < static_cast<int>(entries.size()) && entries[v] != -1) {
                // Example: r_C = 2 and entry 4 add 2 x 3 = 6, while entry 0 adds -2, so the
                // estimate can be negative.
                e += static_cast<double>(rC) * (entries[v] - 1);
            }
        }
        // The comparison is strict, so a set whose total reaches exactly UB is dropped; an
        // infinite g is never kept.
        kept[s] = g[s] + e < ub;
    }
    // When the full set is dropped, the answer is the greedy incumbent UB.
    return kept[full] ? g[full] : ub;
}

} // namespace testsupport
