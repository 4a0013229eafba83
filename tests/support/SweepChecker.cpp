/*
 * Computes the least NCP over variable orders by dynamic programming on bit-mask sets, apart from
 * the search programs. sweepNcp fills best and last for every superset of the start set in
 * ascending mask order and counts the finite sets per layer. It then walks last back from the full
 * set to rebuild the order, and recomputes each variable's parent set among the variables placed
 * before it.
 */
#include "support/SweepChecker.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace testsupport {

namespace {

// Clears the lowest set bit each round, so it loops once per set bit: 0b1011 takes three rounds.
int popcount(std::uint32_t x) {
    int c = 0;
    for (; x != 0; x &= x - 1) {
        c++;
    }
    return c;
}

Set toSet(std::uint32_t mask, int n) {
    Set s(n);
    for (int i = 0; i < n; i++) {
        if (mask & (1u << i)) {
            s.set(i);
        }
    }
    return s;
}

} // namespace

SweepResult sweepNcp(const ScoreProblem &p, bool fromClass) {
    const double INF = std::numeric_limits<double>::infinity();
    const int n = p.n;
    const std::uint32_t full = (1u << n) - 1;
    const std::uint32_t start = fromClass ? (1u << (n - 1)) : 0u;
    std::vector<double> best(full + 1, INF);
    std::vector<int> last(full + 1, -1);
    best[start] = 0;
    // A predecessor is numerically smaller than its successor, so ascending
    // numbers visit every set after all of its predecessors.
    for (std::uint32_t t = 0; t <= full; t++) {
        // Only proper supersets of the start set are built; the start set itself keeps its cost of
        // 0.
        if ((t & start) != start || t == start) {
            continue;
        }
        std::uint32_t chosenPredecessor = 0;
        for (int v = 0; v < n; v++) {
            const std::uint32_t bit = 1u << v;
            if (!(t & bit) || (start & bit)) {
                continue;
            }
            const std::uint32_t s = t & ~bit;
            if (best[s] == INF) {
                continue;
            }
            Set parents;
            float cost;
            if (!cheapestParents(p, v, toSet(s, n), parents, cost)) {
                continue;
            }
            const double value = best[s] + classParameters(p, v, parents);
            // On a tie the smaller predecessor wins. For t = 0b111 from start 0b100, v = 0 gives s
            // = 0b110 and v = 1 gives s = 0b101, so v = 1, the higher variable, goes last.
            if (value < best[t] || (value == best[t] && s < chosenPredecessor)) {
                best[t] = value;
                last[t] = v;
                chosenPredecessor = s;
            }
        }
    }

    SweepResult result;
    result.value = best[full];
    result.parents.assign(n, Set(n));
    const int layers = n - popcount(start);
    result.layerSizes.assign(layers, 0);
    result.reachable = 0;
    for (std::uint32_t t = 0; t <= full; t++) {
        if (best[t] == INF) {
            continue;
        }
        result.reachable++;
        const int layer = popcount(t) - popcount(start);
        // The full set has index layers and is left out, since no layer expands it.
        if (layer < layers) {
            result.layerSizes[layer]++;
        }
    }
    if (best[full] == INF) {
        return result;
    }
    std::vector<int> reversed;
    for (std::uint32_t t = full; t != start; t &= ~(1u << last[t])) {
        reversed.push_back(last[t]);
    }
    result.order.assign(reversed.rbegin(), reversed.rend());
    std::uint32_t placed = start;
    for (int v : result.order) {
        float cost;
        cheapestParents(p, v, toSet(placed, n), result.parents[v], cost);
        placed |= 1u << v;
    }
    return result;
}

} // namespace testsupport
