#ifndef BNSL_SCORING_BICSCORINGFUNCTION_H
#define BNSL_SCORING_BICSCORINGFUNCTION_H

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"
#include "scoring/Constraints.h"
#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/ScoringFunction.h"

namespace scoring {

// The BIC parent limit for `recordCount` records: `maxParents`, lowered to
// ln(2N / ln N) (truncated) when that is smaller. With fewer than 2 records
// ln N is 0 and there is no such limit: `maxParents` is returned unchanged.
int bicParentLimit(int maxParents, int recordCount);

// The Bayesian information criterion: log-likelihood minus 0.5 ln N times the
// number of free parameters (r - 1) q. One store of rejected parent sets
// serves all variables (and all threads).
class BICScoringFunction : public ScoringFunction {
public:
    BICScoringFunction(datastructures::BayesianNetwork &network,
                       datastructures::RecordFile &recordFile,
                       LogLikelihoodCalculator *logLikelihoodCalculator, Constraints *constraints,
                       bool enableDeCamposPruning);

    float calculateScore(int variable, varset parents, ScoreMap &cache) override;

    // The number of free parameters (r - 1) times the product of the
    // parents' cardinalities, in single precision.
    float t(int variable, const varset &parents);

    datastructures::BayesianNetwork network;
    Constraints *constraints;
    SharedParentSetStore invalidParents;
    LogLikelihoodCalculator *logLikelihoodCalculator;
    float penaltyWeight;
    bool enableDeCamposPruning;
};

} // namespace scoring

#endif
