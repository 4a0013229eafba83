// layersearch: learns, from a pss file and an h file, the network of least
// NCP over the variable orders that start with the class, by a layered branch
// and bound with a greedy upper bound. Layers live in files of a private work
// directory.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/asio.hpp>
#include <boost/system/error_code.hpp>
#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "search/LayeredProgram.h"
#include "search/LayeredSearch.h"
#include "search/NCP.h"
#include "search/program/Conventions.h"

layered::CommandLine commandLine;
std::int64_t num_prune = 0;
bool outOfTime = false;
std::vector<int> nodesExpanded;
std::vector<varset> optimalParents;
boost::asio::io_context io;

// Completion handler meant for a running-time limit; no timer is armed with it.
void timeout(const boost::system::error_code & /*error*/) {
    printf("Out of time\n");
    outOfTime = true;
}

// Never called: the search prints its own reconstruction.
void reconstructSolution(Node * /*goal*/, std::vector<bestscorecalculators::BestScoreCalculator *> & /*spgs*/) {
    throw std::runtime_error("REVuV does not implement solution reconstruction.");
}

void revuv() {
    // The heuristic is built completely (it may read files and take time),
    // then not used; the phase timer runs on into the greedy phase.
    layered::ProgramStart start(commandLine, "layersearch", false, true);

    layered::LayeredSearchConfig config = layered::programConfig(start, commandLine);
    config.startWithClass = true;
    config.classIsCandidate = false;
    // The NCP bound of the variables still to place: h of the set of them.
    for (int v = 0; v < variableCount; v++) {
        config.remainingTerms.push_back(hTerm(v));
    }
    config.greedyBound = true;

    layered::LayeredSearch search(config);
    search.search();
    commandLine.upperBound = search.upperBound();
    num_prune += search.prunedCount();
    nodesExpanded = search.nodesExpanded();

    layered::finishSearch(search, start, commandLine);
    optimalParents = search.optimalParents();
}

namespace {

// After the search: the pruning count and the greedy bound in the time file,
// then the count on standard output.
void run() {
    num_prune = 0;
    MI_select();
    revuv();

    std::ostringstream lines;
    lines << "num_prune: " << num_prune << "\n";
    lines << "upperBound: " << commandLine.upperBound << "\n";
    conventions::appendToTimeFile(commandLine.timeFile, lines.str());

    printf("bb: %" PRId64 "\n", num_prune);
}

} // namespace

int main(int argc, char **argv) {
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    return conventions::runMain(
        [&]() { return layered::programMain(argc, argv, commandLine, true, outOfTime, io, run); });
}
