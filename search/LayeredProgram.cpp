#include "search/LayeredProgram.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/HeuristicCreator.h"
#include "search/NCP.h"

namespace layered {

namespace po = boost::program_options;

void addSearchOptions(po::options_description &description, float &upperBound, std::string &bestScore,
                      std::string &maxNodes, std::string &heuristic, std::string &argument, int &runningTime,
                      std::string &netFile, std::string &timeFile) {
    description.add_options()
        ("upperBound,u", po::value<float>(&upperBound)->default_value(0),
         "The upper bound to use for pruning.  0 means no pruning.")
        ("bestScore,b", po::value<std::string>(&bestScore)->default_value("list"),
         "The data structure to use for BestScore calculations. [\"list\", \"tree\", \"bitwise\"]")
        ("maxNodes,m", po::value<std::string>(&maxNodes)->default_value("1E6"),
         "The maximum number of nodes to keep in memory for immediate duplicate detection.")
        ("heuristic,e", po::value<std::string>(&heuristic)->default_value("static"),
         "The type of heuristic to use. [\"static\", \"dynamic_optimal\", \"dynamic\"]")
        ("argument,a", po::value<std::string>(&argument)->default_value("2"),
         "The argument for creating the heuristic, such as number of pattern databases to use.")
        ("runningTime,r", po::value<int>(&runningTime)->default_value(0),
         "The maximum running time for the algorithm.  0 means no running time limit.")
        ("netFile,n", po::value<std::string>(&netFile)->default_value(""),
         "The file to which the learned network is written.  Leave blank to not create the file.")
        ("timeFile,t", po::value<std::string>(&timeFile)->default_value(""),
         "時間計測のファイル名指定どうぞ.  Leave blank to not create the file.")
        ("help,h", "Show this help message.");
}

ProgramStart::Calculators::~Calculators() {
    for (bestscorecalculators::BestScoreCalculator *calculator : list) {
        delete calculator;
    }
}

ProgramStart::ProgramStart(const ProgramSettings &settings) {
    printf("Bremwick, REVuV\n");
    printf("This version DOES NOT RECONSTRUCT THE OPTIMAL SOLUTION.\n");
    printf("Dataset: '%s'\n", settings.scoreFile.c_str());
    printf("Net file: '%s'\n", settings.netFile.c_str());
    printf("Upper bound: '%f'\n", settings.upperBound);
    printf("Max nodes: '%d'\n", settings.maxNodes);
    printf("Best score calculator: '%s'\n", settings.bestScoreCalculator.c_str());
    printf("Heuristic type: '%s'\n", settings.heuristicType.c_str());
    printf("Heuristic argument: '%s'\n", settings.heuristicArgument.c_str());

    printf("Reading score cache.\n");
    fflush(stdout);
    cache.read(settings.scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    phase.start();

    printf("Creating BestScore calculators.\n");
    fflush(stdout);
    calculatorList.list = bestscorecalculators::create(settings.bestScoreCalculator, cache);
    phase.stop();
    phase.report();
    phase.start();

    printf("Creating heuristic.\n");
    fflush(stdout);
    builtHeuristic.reset(
        heuristics::create(settings.heuristicType, settings.heuristicArgument, calculatorList.list));
    if (settings.stopAfterHeuristic) {
        phase.stop();
    }
    phase.report();

    work.reset(new conventions::WorkDirectory(settings.workPrefix));
}

ProgramStart::~ProgramStart() {}

LayeredSearchConfig sweepConfig(ProgramStart &start, bool fromClass, int maxNodes, float upperBound) {
    heuristics::Heuristic *heuristic = &start.heuristic();
    LayeredSearchConfig config;
    config.calculators = start.calculators();
    config.startWithClass = fromClass;
    config.classIsCandidate = !fromClass;
    config.stepCost = [](std::uint8_t v, const varset &parents, float) { return NCPi(parents, v); };
    config.estimate = [heuristic](const varset &placed) {
        bool complete = false;
        return heuristic->h(placed, complete);
    };
    config.greedyBound = false;
    config.upperBound = upperBound;
    config.maxNodes = maxNodes;
    config.workDirectory = start.workDirectory();
    config.phaseTimer = &start.phaseTimer();
    return config;
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
    throw std::runtime_error("No complete network exists: no order of the variables of '" + scoreFile +
                             "' gives every variable a stored parent set among the variables before it");
}

} // namespace layered
