#include "scoring/LogLikelihoodCalculator.h"

#include <cmath>

#include "scoring/TableWalk.h"

namespace scoring {

LogLikelihoodCalculator::LogLikelihoodCalculator() : adTree(nullptr) {}

LogLikelihoodCalculator::LogLikelihoodCalculator(ADTree *adTree,
                                                 datastructures::BayesianNetwork &network,
                                                 std::vector<float> &logCache)
    : adTree(nullptr) {
    initialize(adTree, network, logCache);
}

void LogLikelihoodCalculator::initialize(ADTree *adTree, datastructures::BayesianNetwork &network,
                                         std::vector<float> &logCache) {
    this->adTree = adTree;
    this->network = network;
    this->logCache = logCache;
}

float LogLikelihoodCalculator::calculate(int variable, varset &parents,
                                         ParentCounts &parentCounts) {
    parents.set(static_cast<std::size_t>(variable));
    // Only cells that hold records are walked, so every entry of
    // parentCounts is a configuration that occurs in the data. The sum of the
    // cells' terms lives in the visitor, passed by value, so that it stays in a
    // register during the walk.
    struct CellSum {
        const float *nLogN;
        float sum;
        void operator()(int count) { sum += nLogN[count]; }
    };
    float ll = countConfigurations(*adTree, network, parents, variable, parentCounts,
                                   CellSum{logCache.data(), 0.0f})
                   .sum;

    for (const ParentCounts::value_type &entry : parentCounts) {
        ll -= logCache[static_cast<std::size_t>(entry.second)];
    }
    parents.reset(static_cast<std::size_t>(variable));
    return ll;
}

float LogLikelihoodCalculator::calculate(int variable, varset &parents) {
    // The calling thread's map, emptied for each call.
    thread_local ParentCounts parentCounts;
    parentCounts.clear();
    return calculate(variable, parents, parentCounts);
}

std::vector<float> LogLikelihoodCalculator::getLogCache(int N) {
    std::vector<float> cache;
    cache.reserve(static_cast<std::size_t>(N > 0 ? N : 0) + 2);
    cache.push_back(0.0f);
    for (int i = 1; i <= N + 1; i++) {
        cache.push_back(static_cast<float>(i * std::log(static_cast<double>(i))));
    }
    return cache;
}

} // namespace scoring
