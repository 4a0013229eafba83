#ifndef BNSL_SCORING_FNMLSCORINGFUNCTION_H
#define BNSL_SCORING_FNMLSCORINGFUNCTION_H

#include "datastructures/BayesianNetwork.h"
#include "scoring/Constraints.h"
#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/RegretTables.h"
#include "scoring/ScoringFunction.h"

namespace scoring {

// Factorised normalised maximum likelihood: log-likelihood minus the sum,
// over the observed parent configurations, of the log-regret of their record
// counts. One store of rejected parent sets serves all variables (and all
// threads).
class fNMLScoringFunction : public ScoringFunction {
public:
    // `logRegretTable` must hold the rows of every variable's cardinality
    // with the entries 0 .. N (makeLogRegretTable).
    fNMLScoringFunction(datastructures::BayesianNetwork &network,
                        LogLikelihoodCalculator *logLikelihoodCalculator, Constraints *constraints,
                        const LogRegretTable *logRegretTable, bool enableDeCamposPruning);

    float calculateScore(int variable, varset parents, ScoreMap &cache) override;

    // The sum of the log-regrets of the counts over k values; throws
    // std::out_of_range for a row or count beyond the table.
    float t(int k, ParentCounts &parentCounts);

    datastructures::BayesianNetwork network;
    LogLikelihoodCalculator *logLikelihoodCalculator;
    Constraints *constraints;
    SharedParentSetStore invalidParents;
    const LogRegretTable *logRegretTable;
    bool enableDeCamposPruning;
};

} // namespace scoring

#endif
