#include "search/DepthFirstSearch.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "search/program/Conventions.h"

float h(const varset &U, int d) {
    const int n = variableCount;
    float s = 0.0f;
    for (varset::size_type i = U.find_first(); i != varset::npos; i = U.find_next(i)) {
        if (static_cast<int>(i) >= n - 1) {
            break;
        }
        const int k = depthfirst::firstUsableIndex(d, static_cast<int>(i));
        s += depthfirst::spgs[i]->getScore(k);
    }
    return s;
}

namespace depthfirst {

std::vector<bestscorecalculators::SparseParentBitwise *> spgs;
std::vector<DFSNode *> nodeStack;
std::vector<std::vector<DFSNode *> > successors;
std::vector<std::vector<boost::dynamic_bitset<> > > valid;
NodeMap nodes;
NodeMap toRepair;
DFSNode *goalNode = nullptr;
float optimal = FLT_MAX;
int iteration = 1;
float epsilon = -100.0f;
int nodesExpanded = 0;
int num_prune = 0;
std::vector<varset> optimalParents;
boost::timer::auto_cpu_timer act(6);
std::vector<std::uint8_t> incumbentOrder;
bool incumbentFound = false;

namespace {

// The policy of the running search.
const SearchPolicy *activePolicy = nullptr;
// The root of the last search (it is not in `nodes`).
DFSNode *rootNode = nullptr;

DFSNode *makeNode(const varset &set, float g, float h, float hExact, std::uint8_t leaf) {
    DFSNode *node = new DFSNode();
    node->g = g;
    node->h = h;
    node->hExact = hExact;
    node->subnetwork = set;
    node->leaf = leaf;
    node->iteration = -1;
    node->exactLeaf = 0;
    return node;
}

void printSetLine(const char *label, const varset &set) {
    printf("%s%s\n", label, conventions::toString(set).c_str());
}

void printLeafTrace(const char *label, const varset &set, std::uint8_t p) {
    printf("%s%s leaf: %u\n", label, conventions::toString(set).c_str(), static_cast<unsigned>(p));
}

// The cost of placing p with `parents` under the objective; `score` is the
// parent set's own cost.
float placementCost(const SearchPolicy &policy, int p, const varset &parents, float score) {
    if (policy.objective == SearchPolicy::SCORE_OBJECTIVE) {
        return score;
    }
    return NCPi(parents, static_cast<std::uint8_t>(p));
}

void dropNodes() {
    for (NodeMap::value_type &entry : nodes) {
        delete entry.second;
    }
    nodes.clear();
    toRepair.clear();
    delete rootNode;
    rootNode = nullptr;
    goalNode = nullptr;
}

// The node of a set on a recorded path; the root is not in `nodes`.
const DFSNode *pathNode(const varset &set) {
    NodeMap::const_iterator it = nodes.find(set);
    if (it == nodes.end()) {
        throw std::logic_error("depth-first search: a path leads to a set without a node: '" +
                               conventions::toString(set) + "'");
    }
    return it->second;
}

// The removal order that realises U's g + hExact: the leaf chain from U up to
// the root, then the chain of removals that gave the exact estimates from U
// down to the goal.
std::vector<std::uint8_t> incumbentPath(const DFSNode *U) {
    const std::size_t n = static_cast<std::size_t>(variableCount);
    std::vector<std::uint8_t> upward;
    varset set = U->subnetwork;
    const DFSNode *node = U;
    while (set.count() < n) {
        const std::uint8_t p = node->leaf;
        if (set[p]) {
            throw std::logic_error("depth-first search: a leaf chain repeats a variable");
        }
        upward.push_back(p);
        set.set(p);
        if (set.count() < n) {
            node = pathNode(set);
        }
    }
    std::vector<std::uint8_t> order(upward.rbegin(), upward.rend());
    set = U->subnetwork;
    node = U;
    while (set.count() > 1) {
        const std::uint8_t p = node->exactLeaf;
        if (!set[p] || static_cast<int>(p) == variableCount - 1) {
            throw std::logic_error("depth-first search: a chain of exact estimates is broken");
        }
        order.push_back(p);
        set.reset(p);
        if (set.count() > 1) {
            node = pathNode(set);
        }
    }
    return order;
}

// A new incumbent candidate at U: records the order that realises it and
// takes that order's own cost as the incumbent's value (the chains can have
// become cheaper than U's numbers since they were set).
void recordIncumbent(const SearchPolicy &policy, const DFSNode *U) {
    std::vector<std::uint8_t> order = incumbentPath(U);
    const int n = variableCount;
    varset remaining(static_cast<std::size_t>(n));
    remaining.set();
    std::vector<float> steps;
    steps.reserve(order.size());
    for (std::uint8_t p : order) {
        remaining.reset(p);
        float score;
        const varset *parents = placementParents(p, remaining, score);
        if (parents == nullptr) {
            throw std::logic_error("depth-first search: a recorded order places a variable without a parent set");
        }
        steps.push_back(placementCost(policy, p, *parents, score));
    }
    // Summed from the class upward, as the reconstruction sums the network's
    // cost, so that both give the same single-precision value.
    float value = 0.0f;
    for (std::size_t i = steps.size(); i-- > 0;) {
        value += steps[i];
    }
    if (!(value < optimal)) {
        return;
    }
    optimal = value;
    incumbentOrder.swap(order);
    incumbentFound = true;
    printSetLine("new solution: ", U->subnetwork);
    printf("New solution: %f, nodes expanded: %d\n", value, nodesExpanded);
    act.report();
    if (policy.onIncumbent) {
        policy.onIncumbent(value);
    }
}

} // namespace

LeafList recordedLeaves(const varset &remaining) {
    NodeMap::const_iterator it = nodes.find(remaining);
    if (it == nodes.end()) {
        throw std::logic_error("third stage: no depth-first node for the set '" + conventions::toString(remaining) +
                               "'");
    }
    const std::vector<std::uint8_t> &leaves = it->second->optimalLeaves;
    return LeafList{leaves.data(), leaves.size()};
}

float bitPatternDifference(float newG, float oldG) {
    std::int32_t a;
    std::int32_t b;
    std::memcpy(&a, &newG, sizeof a);
    std::memcpy(&b, &oldG, sizeof b);
    return static_cast<float>(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

int firstUsableIndex(int d, int v) {
    const boost::dynamic_bitset<> &row = valid[d][v];
    const boost::dynamic_bitset<>::size_type k = row.find_first();
    return k == boost::dynamic_bitset<>::npos ? -1 : static_cast<int>(k);
}

void initBitsets(DFSNode *R, int d) {
    const int n = variableCount;
    std::vector<boost::dynamic_bitset<> > &row = valid[d];
    for (int v = 0; v < n; v++) {
        row[v].set();
    }
    const varset &U = R->subnetwork;
    for (int i = 0; i < n; i++) {
        if (U[i]) {
            continue;
        }
        for (varset::size_type j = U.find_first(); j != varset::npos; j = U.find_next(j)) {
            row[j] &= spgs[j]->exclusionMasks[i];
        }
    }
}

const varset *placementParents(int p, varset &candidates, float &cost) {
    cost = spgs[p]->getScore(candidates);
    return spgs[p]->getParents();
}

void expand(int d) {
    const SearchPolicy &policy = *activePolicy;
    const int n = variableCount;
    DFSNode *U = nodeStack[d];
    printSetLine("U->getSubnetwork(): ", U->subnetwork);
    std::vector<DFSNode *> &children = successors[d];
    children.clear();
    nodesExpanded += 1;

    varset C = U->subnetwork;
    for (int p = 0; p < n - 1; p++) {
        if (!U->subnetwork[p]) {
            continue;
        }
        const std::uint8_t leaf = static_cast<std::uint8_t>(p);
        // A feature with no stored parent set within the remaining variables
        // cannot be placed here: no child.
        const int k = firstUsableIndex(d, p);
        if (k < 0) {
            continue;
        }
        float c;
        if (policy.objective == SearchPolicy::SCORE_OBJECTIVE) {
            c = spgs[p]->getScore(k);
        } else {
            c = NCPi(*spgs[p]->getParents(k), leaf);
        }
        const float gNew = U->g + c;

        C.reset(p);
        std::pair<NodeMap::iterator, bool> slot = nodes.try_emplace(C, nullptr);
        if (slot.second) {
            // A set met for the first time gets its node and estimate.
            const float estimate =
                policy.estimate == SearchPolicy::SCORE_BOUND ? ::h(C, d) : ::h(C);
            try {
                slot.first->second = makeNode(C, FLT_MAX, estimate, FLT_MAX, leaf);
            } catch (...) {
                nodes.erase(slot.first);
                throw;
            }
        }
        DFSNode *S = slot.first->second;
        C.set(p);

        // The known cost from U down to the goal through S.
        if (c + S->hExact < U->hExact) {
            U->hExact = c + S->hExact;
            U->exactLeaf = leaf;
        }

        if (S->g > gNew && S->iteration == iteration &&
            bitPatternDifference(gNew, S->g) < epsilon) {
            // Much cheaper than when it was pushed in this iteration: expand it
            // again from its own depth in the next one.
            S->leaf = leaf;
            S->g = gNew;
            if (policy.recordLeaves) {
                S->optimalLeaves.assign(1, leaf);
                if (policy.pushTraces) {
                    printLeafTrace("1push: ", S->subnetwork, leaf);
                }
            }
            toRepair[S->subnetwork] = S;
            continue;
        }
        if (gNew == S->g) {
            if (policy.recordLeaves) {
                S->optimalLeaves.push_back(leaf);
                if (policy.pushTraces) {
                    printLeafTrace("3push: ", S->subnetwork, leaf);
                }
            }
            continue;
        }
        if (!(S->g > gNew)) {
            continue;
        }

        // An improvement: S takes the new cost whether or not the bound then
        // drops it; a dropped child keeps its old optimal leaves when the
        // policy restores them.
        const float f = gNew + S->h;
        const bool dropped = policy.bound && (policy.strictBound ? f > optimal : f >= optimal);
        S->leaf = leaf;
        S->g = gNew;
        if (policy.recordLeaves) {
            if (!(dropped && policy.restoreLeavesOnDrop)) {
                S->optimalLeaves.assign(1, leaf);
            }
            if (policy.pushTraces) {
                printLeafTrace("4push: ", S->subnetwork, leaf);
            }
        }
        if (dropped) {
            if (policy.boundTraceWithSet) {
                printSetLine("branch and bound", U->subnetwork);
            } else {
                printf("branch and bound\n");
            }
            num_prune += 1;
            continue;
        }
        S->iteration = iteration;
        children.push_back(S);
    }

    std::sort(children.begin(), children.end(), CompareDFSNodeStar());

    for (std::size_t i = 0; i < children.size(); i++) {
        DFSNode *S = children[i];
        for (varset::size_type v = S->subnetwork.find_first(); v != varset::npos;
             v = S->subnetwork.find_next(v)) {
            valid[d + 1][v] = valid[d][v];
            valid[d + 1][v] &= spgs[v]->exclusionMasks[S->leaf];
        }
        nodeStack[d + 1] = S;
        expand(d + 1);
        const float throughS = (S->g - U->g) + S->hExact;
        if (throughS < U->hExact) {
            U->hExact = throughS;
            U->exactLeaf = S->leaf;
        }
    }

    if (policy.hExactTrace) {
        std::cout << "U.getHExact: " << U->hExact << " U->getG(): " << U->g << "\n";
    }

    if (U->hExact < FLT_MAX && U->g + U->hExact < optimal) {
        recordIncumbent(policy, U);
    }
}

void runSearch(const SearchPolicy &policy) {
    activePolicy = &policy;
    dropNodes();
    const int n = variableCount;
    iteration = 1;

    varset all(static_cast<std::size_t>(n));
    all.set();
    rootNode = makeNode(all, 0.0f, ::h(all, 0), FLT_MAX, 0);

    varset goalSet(static_cast<std::size_t>(n));
    goalSet.set(static_cast<std::size_t>(n - 1));
    goalNode = makeNode(goalSet, FLT_MAX, 0.0f, 0.0f, 0);
    nodes.emplace(goalSet, goalNode);

    optimal = FLT_MAX;
    incumbentOrder.clear();
    incumbentFound = false;
    toRepair.emplace(all, rootNode);
    nodesExpanded = 0;

    while (!toRepair.empty()) {
        printf("Beginning search iteration: %d, nodes to repair: %d, nodes expanded: %d\n", iteration,
               static_cast<int>(toRepair.size()), nodesExpanded);
        act.report();
        std::vector<DFSNode *> list;
        list.reserve(toRepair.size());
        for (NodeMap::value_type &entry : toRepair) {
            list.push_back(entry.second);
        }
        toRepair.clear();
        for (DFSNode *R : list) {
            const int layer = n - static_cast<int>(R->subnetwork.count());
            if (policy.layerTrace) {
                printf("layer: %d\n", layer);
            }
            nodeStack[layer] = R;
            initBitsets(R, layer);
            expand(layer);
        }
        iteration += 1;
    }
}

void readScoresAndBuild(const std::string &scoreFile) {
    cache.read(scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    const int n = variableCount;

    dropNodes();
    for (bestscorecalculators::SparseParentBitwise *calculator : spgs) {
        delete calculator;
    }
    spgs.clear();
    nodeStack.clear();
    successors.clear();
    valid.clear();

    printf("Creating sparse parent graphs\n");
    for (int i = 0; i < n; i++) {
        bestscorecalculators::SparseParentBitwise *calculator =
            new bestscorecalculators::SparseParentBitwise(i, n);
        calculator->initialize(cache);
        spgs.push_back(calculator);
        nodeStack.push_back(nullptr);
        successors.push_back(std::vector<DFSNode *>());
    }

    printf("Creating bitset data structures\n");
    std::vector<boost::dynamic_bitset<> > row;
    for (int v = 0; v < n; v++) {
        row.push_back(boost::dynamic_bitset<>(static_cast<std::size_t>(spgs[v]->size())));
    }
    valid.assign(static_cast<std::size_t>(n) + 1, row);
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
        printSetLine("BestParents: ", *parents);
        network.parents[leaf] = *parents;
        remaining.set(static_cast<std::size_t>(leaf));
        printSetLine("remainingVariables: ", remaining);
    }
    return network;
}

void searchStage(const std::string &scoreFile, const std::string &netFile,
                 const SearchPolicy &policy) {
    printf("Bremwick, DFBnB\n");
    printf("Dataset: '%s'\n", scoreFile.c_str());
    printf("Net file: '%s'\n", netFile.c_str());
    printf("Reading score cache: '%s'\n", scoreFile.c_str());
    readScoresAndBuild(scoreFile);
    printf("Initializing search variables\n");
    runSearch(policy);
    printf("Nodes expanded: %d\n", nodesExpanded);
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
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
