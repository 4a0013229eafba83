#include "search/DepthFirstSearch.h"

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "datastructures/ChainedHashOrder.h"
#include "search/DepthFirstEngine.h"
#include "search/DirectNodes.h"
#include "search/HashedNodes.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace depthfirst {

std::vector<std::unique_ptr<bestscorecalculators::SparseParentBitwise> > spgs;
float optimal = FLT_MAX;
int iteration = 1;
std::uint8_t lastStamp = 255;
float epsilon = -100.0f;
std::int64_t nodesExpanded = 0;
std::int64_t num_prune = 0;
std::vector<varset> optimalParents;
// The format is given here: a timer made before main cannot count on the
// timer library's default format being made first.
boost::timer::auto_cpu_timer act(6, " %ws wall, %us user + %ss system = %ts CPU (%p%)\n");
std::vector<std::uint8_t> incumbentOrder;
bool incumbentFound = false;
datastructures::ChainedHashOrder toRepair;
int overflowVariable = -1;

namespace {

void printVarsetLine(const char *label, const varset &set) {
    textout::Line line;
    line.at = textout::putText(line.at, label);
    line.at = textout::putSet(line.at, set);
    *line.at++ = '\n';
}

// The engine of the score file read last, its node table chosen by the
// variable count.
std::unique_ptr<Engine> engine;

// h(U, d) of the running engine.
float scoreBoundOf(const varset &U, int d);

Engine &theEngine() {
    if (!engine) {
        throw std::logic_error("depth-first search: no score file was read");
    }
    return *engine;
}

float scoreBoundOf(const varset &U, int d) { return theEngine().scoreBound(U, d); }

} // namespace

LeafList recordedLeaves(const varset &remaining) {
    DFSNode *node = engine ? engine->find(remaining) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("third stage: no depth-first node for the set '" + conventions::toString(remaining) +
                               "'");
    }
    return engine->leaves(*node);
}

void prefetchRecordedLeaves(const std::uint64_t *words, std::size_t wordCount, int step) {
    if (engine) {
        engine->prefetchLeaves(words, wordCount, step);
    }
}

void replaceRecordedLeaves(const varset &remaining, const std::vector<std::uint8_t> &leaves) {
    DFSNode *node = engine ? engine->find(remaining) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("no depth-first node for the set '" + conventions::toString(remaining) + "'");
    }
    engine->replaceLeaves(*node, leaves);
}

const DFSNode *findNode(const varset &remaining) { return theEngine().find(remaining); }

void forEachNode(const std::function<void(const varset &, const DFSNode &)> &f) { theEngine().forEachNode(f); }

float bitPatternDifference(float newG, float oldG) {
    std::int32_t a;
    std::int32_t b;
    std::memcpy(&a, &newG, sizeof a);
    std::memcpy(&b, &oldG, sizeof b);
    return static_cast<float>(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

int firstUsableIndex(int d, int v) { return theEngine().firstUsable(d, v); }

boost::dynamic_bitset<> usableSets(int d, int v) { return theEngine().usableRow(d, v); }

void initBitsets(const varset &U, int d) { theEngine().initRow(U, d); }

const varset *placementParents(int p, varset &candidates, float &cost) {
    cost = spgs[p]->getScore(candidates);
    return spgs[p]->getParents();
}

void runSearch(const SearchPolicy &policy) { theEngine().run(policy); }

void readScoresAndBuild(const std::string &scoreFile, bool recordLeaves) {
    engine.reset();
    cache.read(scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    const int n = variableCount;

    spgs.clear();

    printf("Creating sparse parent graphs\n");
    for (int i = 0; i < n; i++) {
        spgs.push_back(std::make_unique<bestscorecalculators::SparseParentBitwise>(i, n));
        spgs.back()->initialize(cache);
    }

    printf("Creating bitset data structures\n");
    if (n <= DirectNodes<sizeof(DFSNode), false>::MAX_VARIABLES) {
        if (recordLeaves) {
            engine.reset(new TableEngine<DirectNodes<WIDE_NODE, true> >(n));
        } else {
            engine.reset(new TableEngine<DirectNodes<sizeof(DFSNode), false> >(n));
        }
    } else if (n <= 64) {
        engine.reset(new TableEngine<HashedNodes<1> >(n));
    } else if (n <= 128) {
        engine.reset(new TableEngine<HashedNodes<2> >(n));
    } else {
        engine.reset(new TableEngine<HashedNodes<4> >(n));
    }
}

LearnedNetwork reconstruct(const std::vector<std::uint8_t> &order) {
    const std::size_t n = static_cast<std::size_t>(variableCount);
    LearnedNetwork network;
    network.parents.assign(n, varset(n));
    network.cost = 0.0f;
    varset remaining(n);
    remaining.set(n - 1);
    for (std::size_t i = order.size(); i-- > 0;) {
        const int leaf = order[i];
        printf("leaf = %d\n", leaf);
        float score;
        const varset *parents = placementParents(leaf, remaining, score);
        if (parents == nullptr) {
            throw std::logic_error("depth-first search: a recorded order places a variable without a parent set");
        }
        network.cost += score;
        checkCostFinite(network.cost, leaf);
        printVarsetLine("BestParents: ", *parents);
        network.parents[leaf] = *parents;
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
    readScoresAndBuild(scoreFile, policy.recordLeaves);
    checkClassHasEmptyParentSet(scoreFile);
    if (policy.ncpCounted) {
        checkStepCostsFinite();
    }
    printf("Initializing search variables\n");
    runSearch(policy);
    printf("Nodes expanded: %" PRId64 "\n", nodesExpanded);
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
    if (overflowVariable >= 0) {
        throwCostNotFinite(overflowVariable);
    }
    throw std::runtime_error("No complete network: in every order some feature has no stored "
                             "parent set among the variables before it, in the score file: '" +
                             scoreFile + "'");
}

void printResult(const std::string &scoreFile, const std::string &netFile,
                 const std::string &timeFile, const boost::timer::cpu_timer &runTimer) {
    if (!incumbentFound && variableCount > 1) {
        throwNoCompleteNetwork(scoreFile);
    }
    LearnedNetwork network = reconstruct(incumbentOrder);
    optimalParents = network.parents;
    conventions::printParentSets(optimalParents);
    printf("cost: %f\n", network.cost);
    conventions::reportTime(runTimer, timeFile);
    conventions::printLearnedNetwork(optimalParents, false);
    conventions::writeNetFile(netFile, optimalParents);
}

void dfs(const std::string &scoreFile, const std::string &netFile, const std::string &timeFile,
         const SearchPolicy &policy) {
    boost::timer::cpu_timer runTimer;
    searchStage(scoreFile, netFile, policy);
    printResult(scoreFile, netFile, timeFile, runTimer);
}

bool parseCommandLine(int argc, char **argv, CommandLine &commandLine,
                      const std::function<void(boost::program_options::options_description &)>
                          &extraOptions) {
    namespace po = boost::program_options;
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
    if (argc < 1) {
        std::cout << description << std::endl;
        return true;
    }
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
    if (parseCommandLine(argc, argv, commandLine, extraOptions)) {
        return 0;
    }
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

float h(const varset &U, int d) { return depthfirst::scoreBoundOf(U, d); }
