/*
 * Front end of the layered search. The constructor copies and checks the configuration, seeds the
 * bound and asks makeEngine for an engine of the right width. search, finish and the summary then
 * delegate to that engine or read the results it filled in.
 */
#include "search/LayeredSearch.h"

#include <cstdio>
#include <stdexcept>

#include "search/LayeredEngine.h"

namespace layered {

LayeredSearch::LayeredSearch(const LayeredSearchConfig &config) : config(config) {
    // Checks the member copy, which is what the engine is given.
    if (!this->config.stepCost) {
        throw std::logic_error("LayeredSearch: no step cost");
    }
    // Set before the engine is made, because the engine gets a reference to `results`.
    results.bound = config.upperBound;
    engine = makeEngine(this->config, results);
}

LayeredSearch::~LayeredSearch() {}

void LayeredSearch::search() {
    if (config.greedyBound) {
        engine->greedy();
    }
    engine->expandLayers();
}

void LayeredSearch::printSummary() const {
    const LayeredMessages &m = config.messages;
    printf("%s", m.summaryHeader);
    // Summed in 64 bits because a large search can expand more than 2^31 sets.
    std::int64_t total = 0;
    for (std::size_t j = 0; j < results.expanded.size(); j++) {
        printf("%d,%d\n", static_cast<int>(j), results.expanded[j]);
        total += results.expanded[j];
    }
    printf(m.summaryTotal, total);
    fflush(stdout);
}

bool LayeredSearch::finish(const std::string &netFile) { return engine->finish(netFile); }

} // namespace layered
