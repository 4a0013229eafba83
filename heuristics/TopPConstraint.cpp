/*
 * Grows a parent graph one parent set at a time, taking the cheapest next set across all
 * variables, and recomputes its strongly connected components with Tarjan's algorithm after every
 * admission. Each variable's row is the union of its admitted sets, and counts[i] is the rank of
 * variable i's next set.
 */
#include "heuristics/TopPConstraint.h"

#include <cstdio>

#include "datastructures/TarjansAlgorithm.h"

namespace heuristics {

int getMaxScc(std::vector<std::vector<int> > &sccs) {
    std::size_t largest = 0;
    for (const std::vector<int> &scc : sccs) {
        if (scc.size() > largest) {
            largest = scc.size();
        }
    }
    return static_cast<int>(largest);
}

std::vector<varset> TopPConstraint::findParentSets(
    std::vector<bestscorecalculators::BestScoreCalculator *> &spgs, int p) {
    int n = static_cast<int>(spgs.size());
    datastructures::TarjansAlgorithm tarjan(n);
    std::vector<varset> result;
    std::vector<varset> parentGraph;
    std::vector<int> counts;
    for (int i = 0; i < n; i++) {
        result.push_back(varset(spgs[i]->size()));
        parentGraph.push_back(varset(n));
        counts.push_back(0);
    }
    for (int i = 0; i < n; i++) {
        const varset *best = spgs[i]->getParents(0);
        if (best != nullptr) {
            parentGraph[i] = *best;
        }
        // Counted as admitted even when no best set is stored, so inCount starts at n.
        counts[i] = 1;
    }
    int inCount = n;
    std::vector<std::vector<int> > sccs = tarjan.getSCCs(parentGraph);
    int largest = getMaxScc(sccs);
    // Tested only after each admission, so the set that makes the largest component exceed p stays
    // in the graph and in inCount.
    while (largest <= p) {
        // The variable whose next parent set is cheapest; variables whose
        // parent sets are all admitted take no part, and when none is left
        // the admission ends.
        int chosen = -1;
        float best = 0;
        for (int i = 0; i < n; i++) {
            if (counts[i] >= spgs[i]->size()) {
                continue;
            }
            float score = spgs[i]->getScore(counts[i]);
            // The comparison is strict, so on equal scores the lowest variable index wins.
            if (chosen < 0 || score < best) {
                best = score;
                chosen = i;
            }
        }
        if (chosen < 0) {
            break;
        }
        parentGraph[chosen] |= *spgs[chosen]->getParents(counts[chosen]);
        counts[chosen]++;
        inCount++;
        sccs = tarjan.getSCCs(parentGraph);
        largest = getMaxScc(sccs);
    }
    printf("inCount: %d\n", inCount);
    return result;
}

} // namespace heuristics
