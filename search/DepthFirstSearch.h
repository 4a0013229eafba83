#ifndef BNSL_SEARCH_DEPTHFIRSTSEARCH_H
#define BNSL_SEARCH_DEPTHFIRSTSEARCH_H

// Depth-first branch and bound over remaining-variable sets with repeated
// search iterations, as its callers see it: the policy, the state a search
// leaves, and the entry points. One engine serves every depth-first program;
// what differs between them (step cost, estimate of new nodes, bound test,
// recording of optimal leaves, trace lines, what happens at a new incumbent)
// is chosen by a SearchPolicy.
//
// A node stands for the set U of variables not yet removed. Removing a feature
// p from U places p after every other member of U: p takes its cheapest stored
// parent set within U \ {p}. The search starts from the set of all variables
// and ends at the set that holds only the class (variable n - 1).
//
// The pieces: the node and its layouts (search/DepthFirstNode.h), the node
// tables (search/HashedNodes.h, search/DirectNodes.h), the recorded leaves
// (search/LeafStore.h), the usable parent sets and the score bound
// (search/UsableParentSets.h), the trace lines (search/DepthFirstTrace.h), the
// engine (search/DepthFirstEngine.h); the programs' stages are in
// search/DepthFirstProgram.h.

#include <boost/dynamic_bitset.hpp>
#include <boost/timer/timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bestscorecalculators/SparseParentBitwise.h"
#include "search/DepthFirstNode.h"
#include "search/NCP.h"

// What a depth-first program changes in the engine. The defaults are
// depthsearch's. The others set:
//   depthquiet    hExactTrace, layerTrace off (main's closing line "BN")
//   depthnobound  bound off, hExactTrace, layerTrace off (closing line "noh")
//   depthsnap     hExactTrace off, onIncumbent writes the snapshot
//   topscore      SCORE_OBJECTIVE, SCORE_BOUND, recordLeaves,
//                 restoreLeavesOnDrop, hExactTrace off
//   scorefirst    as topscore, with strictBound
//   ncpfirst      recordLeaves, pushTraces, boundTraceWithSet, strictBound,
//                 hExactTrace off
struct SearchPolicy {
    enum Objective {
        NCP_OBJECTIVE,  // step cost NCPi of the chosen parent set
        SCORE_OBJECTIVE // step cost: the chosen parent set's cost
    };
    enum Estimate {
        NCP_BOUND,  // new nodes get h(C), the NCP bound of the h file
        SCORE_BOUND // new nodes get h(C, d), the score bound at the parent's depth
    };

    Objective objective = NCP_OBJECTIVE;
    Estimate estimate = NCP_BOUND;

    // Drop a child whose cost plus estimate reaches the incumbent.
    bool bound = true;
    // Drop only when cost plus estimate is strictly greater than the
    // incumbent, so that children tied with it are kept (stages whose optimal
    // leaves feed another stage).
    bool strictBound = false;

    // Keep each node's optimal leaves: a repair or an improvement by p makes
    // them [p], a tie appends p.
    bool recordLeaves = false;
    // When the bound drops a child right after an improvement, put back the
    // leaves it had before.
    bool restoreLeavesOnDrop = false;
    // Print "1push: ", "3push: ", "4push: " for every recorded leaf.
    bool pushTraces = false;
    // The "branch and bound" line carries the expanded node's set.
    bool boundTraceWithSet = false;

    // "U.getHExact: ... U->getG(): ..." after every expansion.
    bool hExactTrace = true;
    // "layer: " for every node taken from the nodes to repair.
    bool layerTrace = true;

    // The program counts NCP in some stage: a score file whose class-related
    // parameter counts go beyond single precision is refused before the
    // search (all but topscore).
    bool ncpCounted = true;

    // Called after the lines of every new incumbent, with its value; the
    // removal order that realises it is depthfirst::incumbentOrder.
    std::function<void(float)> onIncumbent;
};

// The score bound of U at depth d: the sum, over the features in U, of the
// cost at each one's first usable index at depth d (0 where there is none).
// The class is left out: its cost is never part of a path's cost.
float h(const varset &U, int d);

namespace depthfirst {

// The bitwise calculator of each variable; index = variable. Owned: kept
// until the next score file is read, or the program ends.
extern std::vector<std::unique_ptr<bestscorecalculators::SparseParentBitwise> > spgs;
// Value of the incumbent; FLT_MAX while there is none.
extern float optimal;
// Number of the current search iteration.
extern int iteration;
// The last iteration stamp before every node's stamp is set back to 0 (255;
// lower values, down to 1, only make the search clear the stamps more often,
// which changes nothing else).
extern std::uint8_t lastStamp;
// Threshold on the bit-pattern difference of two g values (-100).
extern float epsilon;
// The counts of a search, 64 bits wide: a search over 27 variables or more
// may expand or drop more than 2^31 nodes.
extern std::int64_t nodesExpanded;
// Children dropped by the bound test.
extern std::int64_t num_prune;
// The reconstructed parent set of each variable.
extern std::vector<varset> optimalParents;
// CPU timer started with the program; reports once more when it ends.
extern boost::timer::auto_cpu_timer act;

// The removal order that realises the incumbent: the variables in the order
// they are removed from the full set (the class never appears). Empty while
// there is no incumbent.
extern std::vector<std::uint8_t> incumbentOrder;
// Whether an incumbent has been recorded.
extern bool incumbentFound;

// The optimal leaves recorded for the node of a remaining set, in the order
// they were recorded (repeats kept); the entries stay valid until the next
// call or the next change of the leaves. A set the search made no node for is
// a logic error.
LeafList recordedLeaves(const varset &remaining);
// Hints that recordedLeaves is asked soon for the set of `words` (bit i as
// bit i % 64 of words[i / 64]): step 0 starts reading its node, step 1 (later)
// its list. Changes nothing.
void prefetchRecordedLeaves(const std::uint64_t *words, std::size_t wordCount, int step);

// (bit pattern of newG) - (bit pattern of oldG), both read as 32-bit signed
// integers, computed in 64 bits and converted to float.
float bitPatternDifference(float newG, float oldG);

// The engine keeps, per depth d, a table of usable parent sets: for every
// variable v of the node under expansion at depth d, bit k set when stored
// parent set k of v uses no variable outside that node's set
// (search/UsableParentSets.h).

// Position of the lowest usable parent set of v at depth d, or -1.
int firstUsableIndex(int d, int v);

// The usable parent sets of v at depth d, one bit per stored set.
boost::dynamic_bitset<> usableSets(int d, int v);

// Fills depth d of the table for the remaining set U: for every member j, the
// stored parent sets of j that use no variable outside U.
void initBitsets(const varset &U, int d);

// The node of a remaining set, or null (also for the full set, whose node is
// not kept with the others).
const DFSNode *findNode(const varset &remaining);

// Calls f(set, node) for every node made except the full set's.
void forEachNode(const std::function<void(const varset &, const DFSNode &)> &f);

// Replaces the optimal leaves recorded for the node of a remaining set (a set
// without a node is a logic error). For tests of the stages that read them.
void replaceRecordedLeaves(const varset &remaining, const std::vector<std::uint8_t> &leaves);

// Search start and the search iterations, with the calculators and tables
// already built (see readScoresAndBuild).
void runSearch(const SearchPolicy &policy);

// Reads the score file into the cache, checks the variable count, and builds
// the calculators and the engine with its per-depth tables (sets of one, two
// or four 64-bit words, as the variable count needs), printing the phase lines
// "Creating sparse parent graphs" and "Creating bitset data structures".
// Anything a previous run left is dropped first. With `recordLeaves`, a table
// of every possible set keeps room after each node for a short list of
// recorded leaves; without it, such a table keeps none and refuses a search
// that records them (a logic error). So does a table of hashed sets of up to
// 64 variables; tables of wider hashed sets always keep room.
// The table is one of every possible set where it fits in the machine's
// memory (DirectNodes::fits), hashed otherwise; `table` forces either kind
// (a table of every possible set as far as its representation goes), so that
// tests can run the same search over both.
enum class NodeTable { byMemory, direct, hashed };
void readScoresAndBuild(const std::string &scoreFile, bool recordLeaves = false,
                        NodeTable table = NodeTable::byMemory);

// The parent set that variable p takes when it is placed after the variables
// of `candidates` (its cheapest stored set within them), and its cost; null
// when no stored set fits.
const varset *placementParents(int p, varset &candidates, float &cost);

// The error of a depth-first search that found no incumbent: in every order
// some feature has no stored parent set among the variables before it (a
// runtime error naming the score file). When the search left out a path
// because its cost went beyond single precision, the error is that one,
// naming the variable whose placement made it so.
[[noreturn]] void throwNoCompleteNetwork(const std::string &scoreFile);

} // namespace depthfirst

#endif
