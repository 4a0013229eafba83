/*
 * Command-line handling, start-up, configuration and ending shared by the layered programs, plus
 * the whole sweep. programMain declares and parses the options, then runs a body closure. For a
 * sweep that body is sweep, which builds a ProgramStart, turns its parts into a
 * LayeredSearchConfig with programConfig, runs the search and ends it through finishSearch. The
 * ProgramStart must outlive the search, because the configuration holds its calculators and a
 * pointer to its phase timer.
 */
#include "search/LayeredProgram.h"

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <boost/algorithm/string.hpp>

#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/HeuristicCreator.h"
#include "search/NCP.h"

namespace layered {

namespace po = boost::program_options;

namespace {

// Declares the options every layered program has after its positional names,
// from "upperBound" to "help".
void addSearchOptions(po::options_description &description, CommandLine &commandLine) {
    // maxNodes is kept as text here ("1E6" by default) and turned into a number only after
    // parsing, by conventions::parseNodeLimit.
    description.add_options()
        ("upperBound,u", po::value<float>(&commandLine.upperBound)->default_value(0),
         "The upper bound to use for pruning.  0 means no pruning.")
        ("bestScore,b", po::value<std::string>(&commandLine.bestScoreCalculator)->default_value("list"),
         bestscorecalculators::bestScoreCalculatorString.c_str())
        ("maxNodes,m", po::value<std::string>(&commandLine.maxNodesString)->default_value("1E6"),
         "The maximum number of nodes to keep in memory for immediate duplicate detection.")
        ("heuristic,e", po::value<std::string>(&commandLine.heuristicType)->default_value("static"),
         "The type of heuristic to use. [\"static\", \"dynamic_optimal\", \"dynamic\"]")
        ("argument,a", po::value<std::string>(&commandLine.heuristicArgument)->default_value("2"),
         heuristics::heuristicArgumentString.c_str())
        ("runningTime,r", po::value<int>(&commandLine.runningTime)->default_value(0),
         "The maximum running time for the algorithm.  0 means no running time limit.");
    conventions::addNetFileOption(description, commandLine.netFile);
    conventions::addTimeFileOption(description, commandLine.timeFile);
    // Declared last, so the help lists it after the shared net-file and time-file options.
    description.add_options()("help,h", "Show this help message.");
}

} // namespace

int programMain(int argc, char **argv, CommandLine &commandLine, bool withHFile, bool &outOfTime,
                boost::asio::io_context &io, const std::function<void()> &body) {
    // When argc is 0 or argv[0] is null, the example usage in the caption shows no program name.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    po::options_description description = conventions::makeDescription(
        "Learn an optimal Bayesian network using REVuV.  Example usage: " + program + " iris.pss");
    conventions::addScoreFileOption(description, commandLine.scoreFile);
    if (withHFile) {
        conventions::addHFileOption(description, h_file);
    }
    conventions::addDatanameOption(description, commandLine.dataname);
    addSearchOptions(description, commandLine);
    po::positional_options_description positional;
    positional.add("scoreFile", 1);
    if (withHFile) {
        positional.add("hFile", 1);
    }
    positional.add("dataname", 1);

    po::variables_map vm;
    // A true result means help was shown or no argument was given; the body does not run and the
    // exit status is still 0.
    if (conventions::parseCommandLine(argc, argv, description, positional, vm)) {
        return 0;
    }

    outOfTime = false;
    boost::algorithm::to_lower(commandLine.bestScoreCalculator);
    // The text option becomes the int limit that programConfig copies into the search's node
    // limit.
    commandLine.maxNodes = conventions::parseNodeLimit(commandLine.maxNodesString);

    // The running-time option arms nothing.
    boost::asio::deadline_timer timer(io);

    body();
    return 0;
}

ProgramStart::ProgramStart(const CommandLine &commandLine, const std::string &workPrefix,
                           bool stopAfterHeuristic, bool classFirst) {
    printf("Bremwick, REVuV\n");
    printf("This version DOES NOT RECONSTRUCT THE OPTIMAL SOLUTION.\n");
    printf("Dataset: '%s'\n", commandLine.scoreFile.c_str());
    printf("Net file: '%s'\n", commandLine.netFile.c_str());
    printf("Upper bound: '%f'\n", commandLine.upperBound);
    printf("Max nodes: '%d'\n", commandLine.maxNodes);
    printf("Best score calculator: '%s'\n", commandLine.bestScoreCalculator.c_str());
    printf("Heuristic type: '%s'\n", commandLine.heuristicType.c_str());
    printf("Heuristic argument: '%s'\n", commandLine.heuristicArgument.c_str());

    printf("Reading score cache.\n");
    fflush(stdout);
    cache.read(commandLine.scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    if (classFirst) {
        checkClassHasEmptyParentSet(commandLine.scoreFile);
    }
    checkStepCostsFinite();
    // Restarting the phase timer here leaves the reading of the score cache and its checks out of
    // the calculator phase's report.
    phase.start();

    printf("Creating BestScore calculators.\n");
    fflush(stdout);
    calculatorList.list = bestscorecalculators::create(commandLine.bestScoreCalculator, cache);
    // Stop, report, restart: the report covers only building the calculators, and the restart
    // begins timing the heuristic.
    phase.stop();
    phase.report();
    phase.start();

    printf("Creating heuristic.\n");
    fflush(stdout);
    builtHeuristic.reset(
        heuristics::create(commandLine.heuristicType, commandLine.heuristicArgument, calculatorList.list));
    // When it is stopped, the report shows the heuristic's construction alone; otherwise the timer
    // keeps running into the search's first phase.
    if (stopAfterHeuristic) {
        phase.stop();
    }
    phase.report();

    work.reset(new conventions::WorkDirectory(workPrefix));
}

ProgramStart::~ProgramStart() {}

LayeredSearchConfig programConfig(ProgramStart &start, const CommandLine &commandLine) {
    LayeredSearchConfig config;
    config.calculators = start.calculators();
    // NCPi takes the parent set first and the variable second; parentCost is ignored, and nothing
    // is captured, so the cost depends on its arguments only, as StepCost requires.
    config.stepCost = [](std::uint8_t v, const varset &parents, float) { return NCPi(parents, v); };
    config.upperBound = commandLine.upperBound;
    config.maxNodes = commandLine.maxNodes;
    config.workDirectory = start.workDirectory();
    // A pointer into `start`, which is why the returned configuration must not outlive it.
    config.phaseTimer = &start.phaseTimer();
    return config;
}

bool finishSearch(LayeredSearch &search, ProgramStart &start, const CommandLine &commandLine) {
    search.printSummary();

    // The total time is taken before finish, so writing the network is not counted.
    start.totalTimer().stop();
    conventions::reportTime(start.totalTimer(), commandLine.timeFile);

    return search.finish(commandLine.netFile);
}

void sweep(CommandLine &commandLine, const std::string &workPrefix, bool fromClass,
           std::vector<int> &nodesExpanded, std::vector<varset> &optimalParents) {
    // true stops the phase timer before the heuristic's report; the search restarts it.
    ProgramStart start(commandLine, workPrefix, true, fromClass);

    // No node is ever compared with the bound.
    if (commandLine.upperBound <= 0) {
        commandLine.upperBound = FLT_MAX;
    }
    LayeredSearchConfig config = programConfig(start, commandLine);
    // From the class, it is already placed and never added; from the empty set, it is a candidate
    // like every feature.
    config.startWithClass = fromClass;
    config.classIsCandidate = !fromClass;
    // Without a bound the estimate steers nothing and is kept nowhere: it is
    // asked for only when its calls have effects, which stay as they were
    // (a pattern-database lookup was a sixth of a 28-variable sweep).
    heuristics::Heuristic *heuristic = &start.heuristic();
    if (heuristic->callsHaveEffects()) {
        // Captures a raw pointer; this is valid because `search` is declared after `start` and is
        // destroyed first. The completeness flag that h sets is discarded.
        config.estimate = [heuristic](const varset &placed) {
            bool complete = false;
            return heuristic->h(placed, complete);
        };
    }
    // search() then runs only the layer expansion, and finish has no greedy solution to fall back
    // to.
    config.greedyBound = false;

    LayeredSearch search(config);
    search.search();
    nodesExpanded = search.nodesExpanded();

    // From the class alone there is nothing to place and no goal: the
    // message is the whole answer. Otherwise every score file holds a
    // variable, so only placements without a stored parent set can leave the
    // full set unreached.
    if (!finishSearch(search, start, commandLine) && (!fromClass || variableCount > 1)) {
        throwNoCompleteNetwork(commandLine.scoreFile);
    }
    // Read only after finishSearch, which runs the reconstruction.
    optimalParents = search.optimalParents();
}

int sweepMain(int argc, char **argv, const std::string &program, bool fromClass) {
    // What one run reads and leaves: the command line, the flag a running-time
    // limit would set, the io context of the deadline timer that is never
    // armed, the per-layer counts and the reconstructed parent sets.
    CommandLine commandLine;
    bool outOfTime = false;
    boost::asio::io_context io;
    std::vector<int> nodesExpanded;
    std::vector<varset> optimalParents;
    // The closure captures locals by reference; programMain calls it before returning, so they are
    // still alive when it runs.
    return programMain(argc, argv, commandLine, false, outOfTime, io, [&]() {
        sweep(commandLine, program, fromClass, nodesExpanded, optimalParents);
    });
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
    // Thrown by sweep when finish reports no goal, with the score file named in the text.
    throw std::runtime_error("No complete network exists: no order of the variables of '" + scoreFile +
                             "' gives every variable a stored parent set among the variables before it");
}

} // namespace layered
