#include "scoring/fNMLScoringFunction.h"

namespace scoring {

fNMLScoringFunction::fNMLScoringFunction(datastructures::BayesianNetwork &network,
                                         LogLikelihoodCalculator *logLikelihoodCalculator,
                                         Constraints *constraints,
                                         const LogRegretTable *logRegretTable,
                                         bool enableDeCamposPruning)
    : logLikelihoodCalculator(logLikelihoodCalculator), constraints(constraints),
      logRegretTable(logRegretTable), enableDeCamposPruning(enableDeCamposPruning) {
    this->network = network;
}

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

    ParentCounts parentCounts;
    const float ll = logLikelihoodCalculator->calculate(variable, parents, parentCounts);
    const float regret = t(network.getCardinality(variable), parentCounts);

    if (enableDeCamposPruning) {
        for (std::size_t p = parents.find_first(); p != varset::npos; p = parents.find_next(p)) {
            varset subset = parents;
            subset.reset(p);
            if (invalidParents.contains(subset)) {
                continue;
            }
            ScoreMap::const_iterator stored = cache.find(subset);
            if (stored == cache.end() || stored->second == 0.0f) {
                return 0.0f;
            }
            if (stored->second + regret > 0.0f) {
                return 0.0f;
            }
        }
    }
    return ll - regret;
}

} // namespace scoring
