#include "scoring/BICScoringFunction.h"

#include <cmath>

namespace scoring {

int bicParentLimit(int maxParents, int recordCount) {
    if (recordCount < 2) {
        return maxParents;
    }
    const long long twiceN = 2LL * recordCount;
    const int cap = static_cast<int>(
        std::log(static_cast<double>(twiceN) / std::log(static_cast<double>(recordCount))));
    return cap < maxParents ? cap : maxParents;
}

BICScoringFunction::BICScoringFunction(datastructures::BayesianNetwork &network,
                                       datastructures::RecordFile &recordFile,
                                       LogLikelihoodCalculator *logLikelihoodCalculator,
                                       Constraints *constraints, bool enableDeCamposPruning)
    : constraints(constraints), logLikelihoodCalculator(logLikelihoodCalculator),
      enableDeCamposPruning(enableDeCamposPruning) {
    this->network = network;
    const int N = recordFile.size();
    penaltyWeight = static_cast<float>(0.5 * std::log(static_cast<double>(N)));
}

float BICScoringFunction::t(int variable, const varset &parents) {
    float x = static_cast<float>(network.getCardinality(variable) - 1);
    for (std::size_t p = parents.find_first(); p != varset::npos; p = parents.find_next(p)) {
        x = static_cast<float>(network.getCardinality(static_cast<int>(p))) * x;
    }
    return x;
}

float BICScoringFunction::calculateScore(int variable, varset parents, ScoreMap &cache) {
    if (rejectsParents(constraints, variable, parents, invalidParents)) {
        return 1.0f;
    }

    const float tv = t(variable, parents);

    if (enableDeCamposPruning) {
        // A parent set scores at most -penaltyWeight t (its log-likelihood is
        // at most 0), so it cannot beat a subset scoring above -t when the
        // weight is at least 1 (8 records or more). With fewer records the
        // bound -t would prune sets that beat their subsets; there the
        // weighted penalty is the bound.
        //
        // A subset that was pruned (it is not in the cache) prunes the set too;
        // rejected subsets say nothing.
        const float bound = penaltyWeight < 1.0f ? penaltyWeight * tv : tv;
        const bool pruned = someImmediateSubset(
            parents, [&](const varset &subset) { return invalidParents.contains(subset); },
            [&](const varset &subset) {
                ScoreMap::const_iterator stored = cache.find(subset);
                return stored == cache.end() || bound + stored->second > 0.0f;
            });
        if (pruned) {
            return 0.0f;
        }
    }

    const float ll = logLikelihoodCalculator->calculate(variable, parents);
    return ll - penaltyWeight * tv;
}

} // namespace scoring
