#ifndef BNSL_TESTS_SUPPORT_SCORELIBRARY_H
#define BNSL_TESTS_SUPPORT_SCORELIBRARY_H

// The score library set up over records held in memory, the way the score
// calculator sets it up over a data file: records, network, AD-tree, log
// cache and log-likelihood calculator.

#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"
#include "scoring/ADTree.h"
#include "scoring/LogLikelihoodCalculator.h"

namespace testsupport {

struct LoadedData {
    LoadedData(const std::vector<std::vector<std::string> > &records, int rMin);
    LoadedData(const LoadedData &) = delete;
    LoadedData &operator=(const LoadedData &) = delete;

    datastructures::RecordFile recordFile;
    datastructures::BayesianNetwork network;
    scoring::ADTree tree;
    std::vector<float> logCache;
    scoring::LogLikelihoodCalculator logLikelihood;
};

// A variable set of n bits holding `members`.
varset makeSet(int n, const std::vector<int> &members);

} // namespace testsupport

#endif
