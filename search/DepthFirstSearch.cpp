/*
 * Holds the state that a depth-first search shares across its stages, and the one engine built
 * from the score file read last. readScoresAndBuild must run before anything else here: it reads
 * the cache, makes one bitwise calculator per variable, and picks the engine's node table from the
 * variable count, whether leaves are recorded, and the machine's memory. The free functions then
 * forward to that engine. Most of them raise a logic error while no engine exists.
 */
#include "search/DepthFirstSearch.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "datastructures/ChainedHashOrder.h"
#include "datastructures/Memory.h"
#include "search/DepthFirstEngine.h"
#include "search/DirectNodes.h"
#include "search/HashedNodes.h"
#include "search/program/Conventions.h"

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

// The engine of the score file read last, its node table chosen by the
// variable count.
std::unique_ptr<Engine> engine;

// h(U, d) of the running engine.
float scoreBoundOf(const varset &U, int d);

// The single guard behind the forwarding functions and h. It fails until readScoresAndBuild has
// built an engine, and again after that call fails part way, because the old engine is dropped
// first.
Engine &theEngine() {
    if (!engine) {
        throw std::logic_error("depth-first search: no score file was read");
    }
    return *engine;
}

float scoreBoundOf(const varset &U, int d) { return theEngine().scoreBound(U, d); }

// Whether a search over n variables gets the table of every possible set
// Direct.
template <class Direct>
bool directTable(int n, NodeTable table) {
    // With `direct` the limit is only the representation's (32 variables). With `hashed` a direct
    // table is never used. With `byMemory` the machine decides, but up to 24 variables the table
    // is always direct.
    switch (table) {
    case NodeTable::direct:
        return n <= Direct::MAX_VARIABLES;
    case NodeTable::hashed:
        return false;
    case NodeTable::byMemory:
        break;
    }
    return Direct::fits(n, datastructures::physicalMemory(), datastructures::addressLimit());
}

} // namespace

LeafList recordedLeaves(const varset &remaining) {
    // A missing engine is reported as the same missing-node error, not as the "no score file"
    // error.
    DFSNode *node = engine ? engine->find(remaining) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("third stage: no depth-first node for the set '" + conventions::toString(remaining) +
                               "'");
    }
    return engine->leaves(*node);
}

void prefetchRecordedLeaves(const std::uint64_t *words, std::size_t wordCount, int step) {
    // A prefetch is only a hint, so without an engine it does nothing rather than throwing.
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
    // The bits are read through memcpy, not a pointer cast. The subtraction is done in 64 bits,
    // where the difference of two 32-bit values cannot overflow. For example, newG 1.0f
    // (1065353216) and oldG 2.0f (1073741824) give -8388608.
    std::memcpy(&a, &newG, sizeof a);
    std::memcpy(&b, &oldG, sizeof b);
    return static_cast<float>(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

int firstUsableIndex(int d, int v) { return theEngine().firstUsable(d, v); }

boost::dynamic_bitset<> usableSets(int d, int v) { return theEngine().usableRow(d, v); }

void initBitsets(const varset &U, int d) { theEngine().initRow(U, d); }

const varset *placementParents(int p, varset &candidates, float &cost) {
    // The parents are read from the same calculator after getScore has priced `candidates`. The
    // pointer belongs to spgs[p], and p is not range-checked.
    cost = spgs[p]->getScore(candidates);
    return spgs[p]->getParents();
}

void runSearch(const SearchPolicy &policy) { theEngine().run(policy); }

void readScoresAndBuild(const std::string &scoreFile, bool recordLeaves, NodeTable table) {
    // The engine is dropped before the cache and calculators are replaced. A read that throws
    // therefore leaves no engine behind.
    engine.reset();
    cache.read(scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    const int n = variableCount;

    spgs.clear();

    printf("Creating sparse parent graphs\n");
    for (int i = 0; i < n; i++) {
        // Index i is variable i. This includes the class, whose calculator is built even though
        // its cost never counts.
        spgs.push_back(std::make_unique<bestscorecalculators::SparseParentBitwise>(i, n));
        spgs.back()->initialize(cache);
    }

    printf("Creating bitset data structures\n");
    // The fit test uses the same place layout as the engine built below it: a WIDE_NODE stride
    // with leaves, and the node's own size without them.
    if (recordLeaves ? directTable<DirectNodes<WIDE_NODE, true> >(n, table)
                     : directTable<DirectNodes<sizeof(DFSNode), false> >(n, table)) {
        if (recordLeaves) {
            engine.reset(new TableEngine<DirectNodes<WIDE_NODE, true> >(n));
        } else {
            engine.reset(new TableEngine<DirectNodes<sizeof(DFSNode), false> >(n));
        }
    } else if (n <= 64) {
        // Nodes without their leaf words: blocks of 256 bytes instead of 384.
        if (recordLeaves) {
            engine.reset(new TableEngine<HashedNodes<1, true> >(n));
        } else {
            engine.reset(new TableEngine<HashedNodes<1, false> >(n));
        }
    } else if (n <= 128) {
        // Wider sets keep the leaf word in every search: one engine to
        // compile per width, not two.
        engine.reset(new TableEngine<HashedNodes<2, true> >(n));
    } else {
        engine.reset(new TableEngine<HashedNodes<4, true> >(n));
    }
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
    // A path dropped because its cost overflowed takes precedence over the general "no complete
    // network" error.
    if (overflowVariable >= 0) {
        throwCostNotFinite(overflowVariable);
    }
    throw std::runtime_error("No complete network: in every order some feature has no stored "
                             "parent set among the variables before it, in the score file: '" +
                             scoreFile + "'");
}

} // namespace depthfirst

// Forwards to the running engine, so it raises the same logic error while no score file has been
// read.
float h(const varset &U, int d) { return depthfirst::scoreBoundOf(U, d); }
