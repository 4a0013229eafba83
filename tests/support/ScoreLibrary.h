#ifndef BNSL_TESTS_SUPPORT_SCORELIBRARY_H
#define BNSL_TESTS_SUPPORT_SCORELIBRARY_H

// The score library set up over records held in memory, the way the score
// calculator sets it up over a data file: records, network, AD-tree, log
// cache and log-likelihood calculator; and the scoring functions over them.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"
#include "scoring/ADTree.h"
#include "scoring/Constraints.h"
#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/RegretTables.h"
#include "scoring/ScoringFunction.h"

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

enum class Kind { BIC, BDeu, fNML };

// One scoring function of each kind over loaded data, as the score
// calculator makes them (ess is read by BDeu only).
struct Scorer {
    Scorer(LoadedData &loaded, Kind kind, float ess, bool pruning, scoring::Constraints *constraints = nullptr);
    // The fNML function points into the object's own regret table.
    Scorer(const Scorer &) = delete;
    Scorer &operator=(const Scorer &) = delete;

    Kind kind;
    scoring::LogRegretTable regrets;
    std::unique_ptr<scoring::ScoringFunction> function;
};

// The functions the comparisons cover: BIC, BDeu at ess 0.1, 1 and 10, fNML
// (each with its ess).
extern const std::vector<std::pair<Kind, float> > SCORING_FUNCTIONS;

} // namespace testsupport

#endif
