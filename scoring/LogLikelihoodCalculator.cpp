#include "scoring/LogLikelihoodCalculator.h"

#include "datastructures/LargeVector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "datastructures/ParallelFor.h"
#include "scoring/TableWalk.h"

namespace scoring {

namespace {

// The most memory kept for the log-likelihoods of the sets' members.
const std::size_t setLikelihoodBytes = std::size_t(64) << 20;

// Sums n ln n over the cells of a table, in walk order, in single precision;
// passed by value, so that the sum stays in a register during the walk.
struct CellSum {
    const float *nLogN;
    float sum;
    void operator()(int count) { sum += nLogN[count]; }
};

} // namespace

LogLikelihoodCalculator::LogLikelihoodCalculator() : adTree(nullptr) {}

LogLikelihoodCalculator::LogLikelihoodCalculator(ADTree *adTree,
                                                 datastructures::BayesianNetwork &network,
                                                 std::vector<float> logCache)
    : adTree(nullptr) {
    initialize(adTree, network, std::move(logCache));
}

void LogLikelihoodCalculator::initialize(ADTree *adTree, datastructures::BayesianNetwork &network,
                                         std::vector<float> logCache) {
    this->adTree = adTree;
    this->network = network;
    this->logCache = std::move(logCache);
    sets.reset();
    if (adTree != nullptr && adTree->queryLimit() > 1) {
        sets = std::make_shared<SetLikelihoods>(network.size(), adTree->queryLimit(), setLikelihoodBytes);
    }
}

float LogLikelihoodCalculator::calculate(int variable, varset &parents,
                                         ParentCounts &parentCounts) {
    parents.set(static_cast<std::size_t>(variable));
    // Only cells that hold records are walked, so every entry of
    // parentCounts is a configuration that occurs in the data.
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
    // The calling thread's map, emptied for each use.
    thread_local ParentCounts parentCounts;
    parentCounts.clear();
    if (sets == nullptr) {
        return calculate(variable, parents, parentCounts);
    }
    DenseWalkSpace &space = denseWalkSpace();
    space.members.clear();
    int position = 0;
    for (std::size_t v = parents.find_first(); v != varset::npos; v = parents.find_next(v)) {
        if (static_cast<int>(v) < variable) {
            position++;
        }
        space.members.push_back(static_cast<int>(v));
    }
    space.members.insert(space.members.begin() + position, variable);
    const int m = static_cast<int>(space.members.size());
    const SetLikelihoods::Slot slot = m <= 64 ? sets->find(space.members.data(), m) : SetLikelihoods::Slot{nullptr, nullptr};
    if (slot.state == nullptr) {
        return calculate(variable, parents, parentCounts);
    }
    float ll;
    if (SetLikelihoods::read(slot, position, ll)) {
        return ll;
    }
    const std::size_t size = adTree->denseCells(space.members.data(), m, denseCellLimit(adTree->recordCount));
    if (size == 0) {
        return calculate(variable, parents, parentCounts);
    }
    // The table, counted once, walked as calculate(variable, parents,
    // parentCounts) walks it with each member as the child: its cells' sum
    // is the same for every member, the configurations' terms are each
    // member's own.
    if (space.cells.size() < size) {
        space.cells.resize(size);
    }
    adTree->countCells(space.members.data(), m, space.cells.data());
    const std::size_t found = compactCells(space, size);
    CellSum cells{logCache.data(), 0.0f};
    for (std::size_t i = 0; i < found; i++) {
        cells(space.counts[i]);
    }
    // Each member's configuration terms are subtracted in the order of its
    // map's entries.
    thread_local MapOrder order;
    float values[64];
    for (int i = 0; i < m; i++) {
        const std::size_t configurations = memberConfigurations(network, space, size, i);
        // The table holds a cell per configuration and value of the member.
        const std::size_t possible = size / static_cast<std::size_t>(network.getCardinality(space.members[static_cast<std::size_t>(i)]));
        order.arrange(space.items.data(), configurations, possible);
        float member = cells.sum;
        for (std::size_t k = 0; k < configurations; k++) {
            member -= logCache[static_cast<std::uint32_t>(space.items[k])];
        }
        values[i] = member;
    }
    SetLikelihoods::write(slot, values, m);
    return values[position];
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
