// layersearch: learns, from a pss file and an h file, the network of least
// NCP over the variable orders that start with the class, by a layered branch
// and bound with a greedy upper bound. Layers live in files of a private work
// directory.

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>
#include <boost/asio.hpp>
#include <boost/program_options.hpp>
#include <boost/system/error_code.hpp>
#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "search/LayeredProgram.h"
#include "search/LayeredSearch.h"
#include "search/NCP.h"
#include "search/program/Conventions.h"

namespace po = boost::program_options;

std::string scoreFile;
std::string dataname;
std::string netFile;
std::string timeFile = "null";
std::string bestScoreCalculator;
std::string heuristicType;
std::string heuristicArgument;
std::string maxNodesString;
int maxNodes = 0;
float upperBound = 0;
int runningTime = 0;
int num_prune = 0;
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
    layered::ProgramSettings settings;
    settings.workPrefix = "layersearch";
    settings.scoreFile = scoreFile;
    settings.netFile = netFile;
    settings.upperBound = upperBound;
    settings.maxNodes = maxNodes;
    settings.bestScoreCalculator = bestScoreCalculator;
    settings.heuristicType = heuristicType;
    settings.heuristicArgument = heuristicArgument;
    // The heuristic is built completely (it may read files and take time),
    // then not used; the phase timer runs on into the greedy phase.
    settings.stopAfterHeuristic = false;
    layered::ProgramStart start(settings);

    const int n = variableCount;
    varset all(n);
    all.set();

    layered::LayeredSearchConfig config;
    config.calculators = start.calculators();
    config.startWithClass = true;
    config.classIsCandidate = false;
    config.stepCost = [](std::uint8_t v, const varset &parents, float) { return NCPi(parents, v); };
    // The NCP bound of the variables still to place.
    config.estimate = [all](const varset &placed) { return h(all - placed); };
    config.greedyBound = true;
    config.upperBound = upperBound;
    config.maxNodes = maxNodes;
    config.workDirectory = start.workDirectory();
    config.phaseTimer = &start.phaseTimer();

    layered::LayeredSearch search(config);
    search.search();
    upperBound = search.upperBound();
    num_prune += search.prunedCount();
    nodesExpanded = search.nodesExpanded();
    search.printSummary();

    start.totalTimer().stop();
    conventions::reportTime(start.totalTimer(), timeFile);

    search.finish(netFile);
    optimalParents = search.optimalParents();
}

namespace {

int run(int argc, char **argv) {
    std::string caption = std::string("Learn an optimal Bayesian network using REVuV.  Example usage: ") +
                          argv[0] + " iris.pss";
    po::options_description description = conventions::makeDescription(caption);
    description.add_options()
        ("scoreFile", po::value<std::string>(&scoreFile)->required(),
         "The file containing the local scores in pss format. First positional argument.")
        ("hFile", po::value<std::string>(&h_file)->required(), "The hfile. Second positional argument.")
        ("dataname", po::value<std::string>(&dataname)->required(), "name of dataset");
    layered::addSearchOptions(description, upperBound, bestScoreCalculator, maxNodesString, heuristicType,
                              heuristicArgument, runningTime, netFile, timeFile);
    po::positional_options_description positional;
    positional.add("scoreFile", 1);
    positional.add("hFile", 1);
    positional.add("dataname", 1);

    po::variables_map vm;
    if (conventions::parseCommandLine(argc, argv, description, positional, vm)) {
        return 0;
    }

    outOfTime = false;
    boost::algorithm::to_lower(bestScoreCalculator);
    maxNodes = conventions::parseNodeLimit(maxNodesString);

    // The running-time option arms nothing.
    boost::asio::deadline_timer timer(io);

    num_prune = 0;
    MI_select();
    revuv();

    std::ostringstream lines;
    lines << "num_prune: " << num_prune << "\n";
    lines << "upperBound: " << upperBound << "\n";
    conventions::appendToTimeFile(timeFile, lines.str());

    printf("bb: %d\n", num_prune);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    return conventions::runMain([&]() { return run(argc, argv); });
}
