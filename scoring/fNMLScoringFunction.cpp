/*
 * Scores a variable's parent set as its log-likelihood minus the summed log-regret of its parent
 * configuration counts. The likelihood calculation fills a thread-local map of those counts, and t
 * looks each one up in the row of the child's cardinality. Rejected sets score 1. With pruning on,
 * a set that one of its immediate subsets prunes scores 0.
 */
#include "scoring/fNMLScoringFunction.h"

namespace scoring {

fNMLScoringFunction::fNMLScoringFunction(datastructures::BayesianNetwork &network,
                                         LogLikelihoodCalculator *logLikelihoodCalculator,
                                         Constraints *constraints,
                                         const LogRegretTable *logRegretTable,
                                         bool enableDeCamposPruning)
    : logLikelihoodCalculator(logLikelihoodCalculator), constraints(constraints),
      logRegretTable(logRegretTable), enableDeCamposPruning(enableDeCamposPruning) {
    // The network is copied into the member.
    this->network = network;
}

// k is the child's cardinality; no counts give 0 without reading the table.
float fNMLScoringFunction::t(int k, ParentCounts &parentCounts) {
    if (parentCounts.empty()) {
        return 0.0f;
    }
    const std::vector<float> &row = logRegretTable->at(static_cast<std::size_t>(k));
    float sum = 0;
    for (const ParentCounts::value_type &entry : parentCounts) {
        sum += row.at(static_cast<std::size_t>(entry.second));
    }
    return sum;
}

float fNMLScoringFunction::calculateScore(int variable, varset parents, ScoreMap &cache) {
    if (rejectsParents(constraints, variable, parents, invalidParents)) {
        return 1.0f;
    }

    // The calling thread's map, emptied for each call.
    thread_local ParentCounts parentCounts;
    // The map outlives each call, and t sums every entry, so it must start empty.
    parentCounts.clear();
    const float ll = logLikelihoodCalculator->calculate(variable, parents, parentCounts);
    const float regret = t(network.getCardinality(variable), parentCounts);

    if (enableDeCamposPruning) {
        // A subset that was pruned (not in the cache, or kept with the pruned
        // score 0) prunes the set too; rejected subsets say nothing.
        const bool pruned = someImmediateSubset(
            parents, [&](const varset &subset) { return invalidParents.contains(subset); },
            [&](const varset &subset) {
                // For example, a subset score of -5 with this set's regret of 6 gives 1 > 0, so
                // the set is pruned.
                ScoreMap::const_iterator stored = cache.find(subset);
                return stored == cache.end() || stored->second == 0.0f ||
                       stored->second + regret > 0.0f;
            });
        if (pruned) {
            return 0.0f;
        }
    }
    // The regret is subtracted only when pruning does not end the call first.
    return ll - regret;
}

} // namespace scoring
