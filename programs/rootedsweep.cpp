// rootedsweep: learns, from a pss file, the network of least NCP over the
// orders that start with the class. The layered search starts from the set
// holding the class, adds features and drops nothing; every new set gets the
// pattern-database heuristic's estimate, which is stored and steers nothing.
// Layers live in files of a private work directory.

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>
#include <boost/asio.hpp>
#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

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
bool outOfTime = false;
std::vector<int> nodesExpanded;
std::vector<varset> optimalParents;
boost::asio::io_context io;

void revuv() {
    layered::ProgramSettings settings;
    settings.workPrefix = "rootedsweep";
    settings.scoreFile = scoreFile;
    settings.netFile = netFile;
    settings.upperBound = upperBound;
    settings.maxNodes = maxNodes;
    settings.bestScoreCalculator = bestScoreCalculator;
    settings.heuristicType = heuristicType;
    settings.heuristicArgument = heuristicArgument;
    settings.stopAfterHeuristic = true;
    layered::ProgramStart start(settings);

    // No node is ever compared with the bound.
    if (upperBound <= 0) {
        upperBound = FLT_MAX;
    }
    // From the class; features only.
    layered::LayeredSearchConfig config = layered::sweepConfig(start, true, maxNodes, upperBound);
    layered::LayeredSearch search(config);
    search.search();
    nodesExpanded = search.nodesExpanded();
    search.printSummary();

    start.totalTimer().stop();
    conventions::reportTime(start.totalTimer(), timeFile);

    // With the class alone there is nothing to place and no goal: the
    // message is the whole answer. With features, only placements without a
    // stored parent set can leave the full set unreached.
    if (!search.finish(netFile) && variableCount > 1) {
        layered::throwNoCompleteNetwork(scoreFile);
    }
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
        ("dataname", po::value<std::string>(&dataname)->required(), "name of dataset");
    layered::addSearchOptions(description, upperBound, bestScoreCalculator, maxNodesString, heuristicType,
                              heuristicArgument, runningTime, netFile, timeFile);
    po::positional_options_description positional;
    positional.add("scoreFile", 1);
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

    revuv();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    return conventions::runMain([&]() { return run(argc, argv); });
}
