#ifndef BNSL_SCORING_LOGLIKELIHOODCALCULATOR_H
#define BNSL_SCORING_LOGLIKELIHOODCALCULATOR_H

#include <memory>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/ADTree.h"
#include "scoring/ParentCounts.h"
#include "scoring/SetLikelihoods.h"

namespace scoring {

// The log-likelihood of a variable given a parent set, counted through the
// AD-tree, with every n ln n read from a table. Shared by all scoring
// threads: calculate only reads the calculator, the tree and the network.
class LogLikelihoodCalculator {
public:
    LogLikelihoodCalculator();
    // The calculator keeps the table of n ln n given: a copy of it, or the
    // table itself when it is moved in.
    LogLikelihoodCalculator(ADTree *adTree, datastructures::BayesianNetwork &network,
                            std::vector<float> logCache);

    void initialize(ADTree *adTree, datastructures::BayesianNetwork &network,
                    std::vector<float> logCache);

    // Sum over the cells of N_ijk ln N_ijk minus the sum over the parent
    // configurations of N_ij ln N_ij, in single precision. Fills
    // `parentCounts` (passed empty) with N_ij per configuration. The bit of
    // `variable` is set in `parents` during the call and cleared again.
    float calculate(int variable, varset &parents, ParentCounts &parentCounts);
    // The same without the configurations: the table of the variable and
    // its parents is counted once for all its members (see SetLikelihoods).
    float calculate(int variable, varset &parents);

    // Entry 0 is 0, entry i = i ln i (in double, rounded to float) for
    // i = 1 .. N + 1; made on up to `threads` threads.
    static std::vector<float> getLogCache(int N, int threads = 1);

    ADTree *adTree;
    datastructures::BayesianNetwork network;
    std::vector<float> logCache;

private:
    // The log-likelihoods of the members of the sets asked for, when the
    // tree is built; copies of the calculator share them.
    std::shared_ptr<SetLikelihoods> sets;
};

} // namespace scoring

#endif
