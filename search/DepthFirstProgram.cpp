/*
 * Turns the depth-first search into a runnable program: it reads the shared command line, runs the
 * search stage, then rebuilds, prints and writes the network of the incumbent removal order.
 * depthFirstMain fixes the order of calls: parse (leaving early when help was printed), reset
 * num_prune, call MI_select, run the stages, then append the prune count. The single-stage
 * overload wraps dfs and its policy as the stages. reconstruct walks an order backward, growing
 * the remaining set by one leaf per step.
 */
#include "search/DepthFirstProgram.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace depthfirst {

namespace {

// Each put returns the advanced cursor, so the label, the set and the newline follow one another
// in the line's buffer.
void printVarsetLine(const char *label, const varset &set) {
    textout::Line line;
    line.at = textout::putText(line.at, label);
    line.at = textout::putSet(line.at, set);
    *line.at++ = '\n';
}

} // namespace

LearnedNetwork reconstruct(const std::vector<std::uint8_t> &order) {
    const std::size_t n = static_cast<std::size_t>(variableCount);
    LearnedNetwork network;
    network.parents.assign(n, varset(n));
    network.cost = 0.0f;
    varset remaining(n);
    // The walk starts from a set holding only variable n-1.
    remaining.set(n - 1);
    // Runs from the last entry to the first. Testing i-- > 0 keeps the unsigned index from
    // wrapping. Example with n=3 and order {1,0}: leaf 0 is placed given {2}, and remaining
    // becomes {0,2}; then leaf 1 is placed given {0,2}. An empty order gives cost 0 and empty
    // parent sets.
    for (std::size_t i = order.size(); i-- > 0;) {
        const int leaf = order[i];
        printf("leaf = %d\n", leaf);
        float score;
        const varset *parents = placementParents(leaf, remaining, score);
        // Null means the leaf has no parent set within remaining, so the network would have a gap.
        if (parents == nullptr) {
            throw std::logic_error("depth-first search: a recorded order places a variable without a parent set");
        }
        network.cost += score;
        checkCostFinite(network.cost, leaf);
        printVarsetLine("BestParents: ", *parents);
        network.parents[leaf] = *parents;
        // The leaf joins remaining only after it is placed, so later leaves may take it as a
        // parent.
        remaining.set(static_cast<std::size_t>(leaf));
        printVarsetLine("remainingVariables: ", remaining);
    }
    return network;
}

void searchStage(const std::string &scoreFile, const std::string &netFile,
                 const SearchPolicy &policy) {
    printf("Bremwick, DFBnB\n");
    printf("Dataset: '%s'\n", scoreFile.c_str());
    printf("Net file: '%s'\n", netFile.c_str());
    printf("Reading score cache: '%s'\n", scoreFile.c_str());
    // The policy decides whether the build records leaves.
    readScoresAndBuild(scoreFile, policy.recordLeaves);
    checkClassHasEmptyParentSet(scoreFile);
    // Step costs are checked only for policies that count them.
    if (policy.ncpCounted) {
        checkStepCostsFinite();
    }
    printf("Initializing search variables\n");
    runSearch(policy);
    printf("Nodes expanded: %" PRId64 "\n", nodesExpanded);
}

void printResult(const std::string &scoreFile, const std::string &netFile,
                 const std::string &timeFile, const boost::timer::cpu_timer &runTimer) {
    // With at most one variable an empty incumbent order is accepted, and reconstruct returns
    // empty parent sets.
    if (!incumbentFound && variableCount > 1) {
        throwNoCompleteNetwork(scoreFile);
    }
    LearnedNetwork network = reconstruct(incumbentOrder);
    // The global is filled before printing and writing read it.
    optimalParents = network.parents;
    conventions::printParentSets(optimalParents);
    printf("cost: %f\n", network.cost);
    conventions::reportTime(runTimer, timeFile);
    conventions::printLearnedNetwork(optimalParents, false);
    conventions::writeNetFile(netFile, optimalParents);
}

void dfs(const std::string &scoreFile, const std::string &netFile, const std::string &timeFile,
         const SearchPolicy &policy) {
    // The timer starts before the scores are read, so the reported time covers reading as well as
    // searching.
    boost::timer::cpu_timer runTimer;
    searchStage(scoreFile, netFile, policy);
    printResult(scoreFile, netFile, timeFile, runTimer);
}

bool parseCommandLine(int argc, char **argv, CommandLine &commandLine,
                      const std::function<void(boost::program_options::options_description &)>
                          &extraOptions) {
    namespace po = boost::program_options;
    // argv[0] may be absent or null; the usage text then shows an empty program name.
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    po::options_description description = conventions::makeDescription(
        "Learn an optimal Bayesian network using DFBnB.  Example usage: " + program + " iris.pss");
    conventions::addScoreFileOption(description, commandLine.scoreFile);
    conventions::addHFileOption(description, h_file);
    conventions::addDatanameOption(description, commandLine.dataname);
    description.add_options()("runningTime,r", po::value<int>(&commandLine.runningTime)->default_value(0),
                              "The maximum running time for the algorithm.  0 means no running time.");
    conventions::addNetFileOption(description, commandLine.netFile);
    conventions::addTimeFileOption(description, commandLine.timeFile);
    if (extraOptions) {
        extraOptions(description);
    }
    description.add_options()("help,h", "Show this help message.");
    // With no arguments at all, the description is printed and nothing is parsed.
    if (argc < 1) {
        std::cout << description << std::endl;
        return true;
    }
    // Bare arguments fill scoreFile, then hFile, then dataname, one each.
    po::positional_options_description positional;
    positional.add("scoreFile", 1);
    positional.add("hFile", 1);
    positional.add("dataname", 1);
    po::variables_map vm;
    return conventions::parseCommandLine(argc, argv, description, positional, vm);
}

void appendPruneCount(const std::string &timeFile) {
    conventions::appendToTimeFile(timeFile, "num_prune: " + std::to_string(num_prune) + "\n");
}

int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchStages &stages,
                   const std::string &closingLine,
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions) {
    // True means only the description was printed, so the program exits with 0 before searching.
    if (parseCommandLine(argc, argv, commandLine, extraOptions)) {
        return 0;
    }
    // The count is reset here so that the appended value covers only this run's stages.
    num_prune = 0;
    MI_select();
    stages(commandLine);
    appendPruneCount(commandLine.timeFile);
    if (!closingLine.empty()) {
        printf("%s\n", closingLine.c_str());
    }
    return 0;
}

int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchPolicy &policy,
                   const std::string &closingLine,
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions) {
    return depthFirstMain(
        argc, argv, commandLine,
        SearchStages([&policy](const CommandLine &line) {
            dfs(line.scoreFile, line.netFile, line.timeFile, policy);
        }),
        closingLine, extraOptions);
}

} // namespace depthfirst
