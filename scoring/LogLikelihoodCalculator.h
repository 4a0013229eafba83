#ifndef BNSL_SCORING_LOGLIKELIHOODCALCULATOR_H
#define BNSL_SCORING_LOGLIKELIHOODCALCULATOR_H

#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/ADTree.h"
#include "scoring/ParentCounts.h"

namespace scoring {

// The log-likelihood of a variable given a parent set, counted through the
// AD-tree, with every n ln n read from a table. Shared by all scoring
// threads: calculate only reads the calculator, the tree and the network.
class LogLikelihoodCalculator {
public:
    LogLikelihoodCalculator();
    LogLikelihoodCalculator(ADTree *adTree, datastructures::BayesianNetwork &network,
                            std::vector<float> &logCache);

    void initialize(ADTree *adTree, datastructures::BayesianNetwork &network,
                    std::vector<float> &logCache);

    // Sum over the cells of N_ijk ln N_ijk minus the sum over the parent
    // configurations of N_ij ln N_ij, in single precision. Fills
    // `parentCounts` (passed empty) with N_ij per configuration. The bit of
    // `variable` is set in `parents` during the call and cleared again.
    float calculate(int variable, varset &parents, ParentCounts &parentCounts);
    float calculate(int variable, varset &parents);

    // Entry 0 is 0, entry i = i ln i (in double, rounded to float) for
    // i = 1 .. N + 1; made on up to `threads` threads.
    static std::vector<float> getLogCache(int N, int threads = 1);

    ADTree *adTree;
    datastructures::BayesianNetwork network;
    std::vector<float> logCache;
};

} // namespace scoring

#endif
