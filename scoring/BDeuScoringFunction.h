#ifndef BNSL_SCORING_BDEUSCORINGFUNCTION_H
#define BNSL_SCORING_BDEUSCORINGFUNCTION_H

#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/ADTree.h"
#include "scoring/Constraints.h"
#include "scoring/ScoringFunction.h"

namespace scoring {

// The work record of one variable for the BDeu score: the prior weights of
// the current parent set, the score accumulator and the variable's store of
// rejected parent sets. Only the thread scoring the variable touches it.
struct scratch {
    int variable;
    float score;
    // ln r of the variable's cardinality r.
    float lri;
    float lg_ij;
    float lg_ijk;
    // Prior weight of one parent configuration, ess / q.
    float a_ij;
    // Prior weight of one cell, ess / (q r).
    float a_ijk;
    ParentSetStore invalidParents;
};

// Throws a runtime error quoting `ess` unless it is a finite positive number.
void checkEquivalentSampleSize(float ess);

// The Bayesian Dirichlet equivalent uniform score with equivalent sample size
// `ess`, in single precision. With de Campos-style pruning a parent set is
// pruned when an immediate subset was pruned, or, for prior weights per
// parent configuration of at most 0.8349, when an immediate subset scores
// above the bound -(number of non-empty cells) ln r that no such set can
// reach.
class BDeuScoringFunction : public ScoringFunction {
public:
    // Throws a runtime error quoting `ess` unless it is a finite positive
    // number.
    BDeuScoringFunction(float ess, datastructures::BayesianNetwork &network, ADTree *adTree,
                        Constraints *constraints, bool enableDeCamposPruning);
    ~BDeuScoringFunction() override;
    BDeuScoringFunction(const BDeuScoringFunction &) = delete;
    BDeuScoringFunction &operator=(const BDeuScoringFunction &) = delete;

    float calculateScore(int variable, varset parents, ScoreMap &cache) override;

    // Sets the prior weights of `s` for `parents`.
    void lg(const varset &parents, scratch *s);

    ADTree *adTree;
    datastructures::BayesianNetwork network;
    Constraints *constraints;
    float ess;
    std::vector<scratch *> scratchSpace;
    bool enableDeCamposPruning;
};

} // namespace scoring

#endif
