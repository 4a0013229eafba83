#include "scoring/LogLikelihoodCalculator.h"

#include <algorithm>
#include <cmath>

#include "datastructures/ParallelFor.h"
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

std::vector<float> LogLikelihoodCalculator::getLogCache(int N, int threads) {
    const std::size_t size = N >= 0 ? static_cast<std::size_t>(N) + 2 : 1;
    std::vector<float> cache(size, 0.0f);
    // Blocks of entries side by side.
    const std::size_t block = std::size_t(1) << 14;
    datastructures::parallelFor((size - 1 + block - 1) / block, threads, [&](std::size_t b, std::size_t) {
        const std::size_t to = std::min(size, 1 + (b + 1) * block);
        for (std::size_t i = 1 + b * block; i < to; i++) {
            const int count = static_cast<int>(i);
            cache[i] = static_cast<float>(count * std::log(static_cast<double>(count)));
        }
    });
    return cache;
}

} // namespace scoring
