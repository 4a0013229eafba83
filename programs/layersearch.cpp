// layersearch: learns, from a pss file and an h file, the network of least
// NCP over the variable orders that start with the class, by a layered branch
// and bound with a greedy upper bound. Layers live in files of a private work
// directory.

#include <cstdio>
#include <exception>
#include <memory>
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
#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/Heuristic.h"
#include "heuristics/HeuristicCreator.h"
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

namespace {

// The calculators of one search, released when it ends (also on an error).
struct Calculators {
    std::vector<bestscorecalculators::BestScoreCalculator *> list;
    ~Calculators() {
        for (bestscorecalculators::BestScoreCalculator *calculator : list) {
            delete calculator;
        }
    }
};

// Stops a phase timer when an error leaves its scope, so that it does not
// report after the error.
struct SilentOnError {
    boost::timer::auto_cpu_timer &timer;
    ~SilentOnError() {
        if (std::uncaught_exceptions() > 0) {
            timer.stop();
        }
    }
};

} // namespace

// Never called: the search prints its own reconstruction.
void reconstructSolution(Node * /*goal*/, std::vector<bestscorecalculators::BestScoreCalculator *> & /*spgs*/) {
    throw std::runtime_error("REVuV does not implement solution reconstruction.");
}

void revuv() {
    boost::timer::cpu_timer total;
    printf("Bremwick, REVuV\n");
    printf("This version DOES NOT RECONSTRUCT THE OPTIMAL SOLUTION.\n");
    printf("Dataset: '%s'\n", scoreFile.c_str());
    printf("Net file: '%s'\n", netFile.c_str());
    printf("Upper bound: '%f'\n", upperBound);
    printf("Max nodes: '%d'\n", maxNodes);
    printf("Best score calculator: '%s'\n", bestScoreCalculator.c_str());
    printf("Heuristic type: '%s'\n", heuristicType.c_str());
    printf("Heuristic argument: '%s'\n", heuristicArgument.c_str());
    fflush(stdout);

    boost::timer::auto_cpu_timer phase(6);
    SilentOnError silent{phase};
    printf("Reading score cache.\n");
    fflush(stdout);
    cache.read(scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    phase.start();

    printf("Creating BestScore calculators.\n");
    fflush(stdout);
    Calculators calculators;
    calculators.list = bestscorecalculators::create(bestScoreCalculator, cache);
    phase.stop();
    phase.report();
    phase.start();

    printf("Creating heuristic.\n");
    fflush(stdout);
    // Built completely (it may read files and take time), then not used.
    std::unique_ptr<heuristics::Heuristic> heuristic(
        heuristics::create(heuristicType, heuristicArgument, calculators.list));
    phase.report();

    conventions::WorkDirectory work("layersearch");
    const int n = variableCount;
    varset all(n);
    all.set();

    layered::LayeredSearchConfig config;
    config.calculators = calculators.list;
    config.startWithClass = true;
    config.classIsCandidate = false;
    config.stepCost = [](std::uint8_t v, const varset &parents, float) { return NCPi(parents, v); };
    // The NCP bound of the variables still to place.
    config.estimate = [all](const varset &placed) { return h(all - placed); };
    config.greedyBound = true;
    config.upperBound = upperBound;
    config.maxNodes = maxNodes;
    config.workDirectory = work.path();
    config.phaseTimer = &phase;

    layered::LayeredSearch search(config);
    search.search();
    upperBound = search.upperBound();
    num_prune += search.prunedCount();
    nodesExpanded = search.nodesExpanded();
    search.printSummary();

    total.stop();
    conventions::reportTime(total, timeFile);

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
        ("dataname", po::value<std::string>(&dataname)->required(), "name of dataset")
        ("upperBound,u", po::value<float>(&upperBound)->default_value(0),
         "The upper bound to use for pruning.  0 means no pruning.")
        ("bestScore,b", po::value<std::string>(&bestScoreCalculator)->default_value("list"),
         "The data structure to use for BestScore calculations. [\"list\", \"tree\", \"bitwise\"]")
        ("maxNodes,m", po::value<std::string>(&maxNodesString)->default_value("1E6"),
         "The maximum number of nodes to keep in memory for immediate duplicate detection.")
        ("heuristic,e", po::value<std::string>(&heuristicType)->default_value("static"),
         "The type of heuristic to use. [\"static\", \"dynamic_optimal\", \"dynamic\"]")
        ("argument,a", po::value<std::string>(&heuristicArgument)->default_value("2"),
         "The argument for creating the heuristic, such as number of pattern databases to use.")
        ("runningTime,r", po::value<int>(&runningTime)->default_value(0),
         "The maximum running time for the algorithm.  0 means no running time limit.")
        ("netFile,n", po::value<std::string>(&netFile)->default_value(""),
         "The file to which the learned network is written.  Leave blank to not create the file.")
        ("timeFile,t", po::value<std::string>(&timeFile)->default_value(""),
         "時間計測のファイル名指定どうぞ.  Leave blank to not create the file.")
        ("help,h", "Show this help message.");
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
