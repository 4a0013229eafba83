#ifndef BNSL_SEARCH_LAYEREDSEARCH_H
#define BNSL_SEARCH_LAYEREDSEARCH_H

// The layered search over variable orders, shared by every layered program.
//
// A state is the set of variables placed so far. Placing a variable v after a
// set S gives v its cheapest stored parent set inside S (v's best-score
// calculator) and costs a step cost of that choice. The search is
// breadth-first, one layer per number of placed variables; each layer is kept
// on disk as a layer file (search/LayerFiles.h), built in a layer map that is
// spilled to sorted runs beyond a node limit and merged. A path map keeps, for
// every set kept in any layer, its cheapest node; the reconstruction walks it
// back from the best node of the full set.
//
// Sets are held in fixed-width words (one 64-bit word up to 64 variables, two
// up to 128, four up to 256), the layer map is an open-addressing table
// holding its nodes inline, and the trace lines are formatted into a buffer:
// the cost of a node is a few dozen bytes and no allocation.
//
// The parts, each in its own file: the engine (search/LayeredEngine.h), the
// placement of a variable after a set (search/Placement.h) and of every
// variable at once (search/FitTable.h), the layer being built
// (search/LayerNodes.h) and its files (search/LayerFiles.h), the path map
// (search/PathMap.h) and the trace lines (search/LayeredTrace.h).
//
// What differs between the programs is configuration (LayeredSearchConfig):
// the start set, which variables may be added, the step cost, the estimate of
// new nodes, a greedy upper bound with its bound test, a filter on successors,
// the node limit and the trace texts.
//
// Use: construct, search(), printSummary(), report the time, finish().

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "datastructures/BayesianNetwork.h"
#include "datastructures/Node.h"

namespace layered {

// The texts that differ between the layered programs. The defaults are those
// of the bounded search from the class.
struct LayeredMessages {
    // printf format with the layer number.
    const char *expandingLayer = "Expanding layer: '%d'\n";
    // false: a successor already in the layer map prints
    // "newVariables <S'> g = %f" and a new one "newVariables.end <S'> g = %f";
    // true: every successor prints "newVariables <S'> g = <g'>" (the stream's
    // default number form) before it is looked up.
    bool plainSuccessorLines = false;
    const char *summaryHeader = "Layer,Nodes expanded\n";
    // printf format with the total over the layers, an std::int64_t (a
    // search of 32 variables or more expands more than 2^31 sets).
    const char *summaryTotal = "All,%" PRId64 "\n\n";
    const char *remainingLabel = "remainingVariables: ";
    const char *parentsLabel = "variable_%d parents = ";
    // Printed when no full set was reached and there is no greedy solution to
    // fall back to; nothing is printed after it.
    const char *noSolution = "No solution found.\n";
    // Printed before falling back to the greedy solution.
    const char *greedyFallback = "no found...\n";
};

// The cost of placing v with `parents`; parentCost is the calculator's cost
// of that parent set. It must depend on its arguments only: with the list and
// bitwise calculators it is asked once per stored parent set, up front.
typedef std::function<float(std::uint8_t v, const varset &parents, float parentCost)> StepCost;
// The estimate stored in a new node, from its set of placed variables.
typedef std::function<float(const varset &placed)> Estimate;
// Whether the set S may grow by v (called for every v outside S, in
// ascending order; it may print).
typedef std::function<bool(const varset &S, std::uint8_t v)> SuccessorFilter;

// A successor filter whose answers for a set S, and the line it prints before
// each of them, are found once for S: the line is printed before every v
// outside S is tried, as a SuccessorFilter that prints it would, and S may
// grow by the variables of `allowed`.
class SetFilter {
public:
    struct Answer {
        // The line, with its newline.
        const char *text;
        std::size_t length;
        // Bit v % 64 of word v / 64: S may grow by v.
        std::uint64_t allowed[4];
    };
    virtual ~SetFilter() {}
    // S's answer, good until the next call; asked only when some v outside S
    // is to be tried. setText: S's n characters as textout::putSet writes
    // them (no NUL), for a line that shows S.
    virtual const Answer &answer(const varset &S, const char *setText) = 0;
    // Hints that S (bit i as bit i % 64 of words[i / 64]) is asked about
    // soon: `step` 0 two sets ahead, 1 one set ahead. Changes nothing.
    virtual void prefetch(const std::uint64_t *words, std::size_t wordCount, int step) const {
        (void)words;
        (void)wordCount;
        (void)step;
    }
};

struct LayeredSearchConfig {
    // One calculator per variable (index = variable); not owned.
    std::vector<bestscorecalculators::BestScoreCalculator *> calculators;
    // true: the search starts from the set holding only the class (the last
    // variable); false: from the empty set.
    bool startWithClass = true;
    // true: the class may be added like any feature (only sensible with
    // startWithClass false).
    bool classIsCandidate = false;
    StepCost stepCost;
    // Empty: every estimate is 0 (unless remainingTerms is given).
    Estimate estimate;
    // When not empty, and no `estimate` is given: one term per variable; the
    // estimate of a set is the sum of the terms of the variables outside it,
    // added in ascending order, each sum taken in double precision and
    // rounded to single (so that NCP's h of the remaining set is computed on
    // the search's own sets).
    std::vector<double> remainingTerms;
    // A greedy solution first; its cost becomes the upper bound and every new
    // node whose g + estimate reaches the bound is dropped. Without a complete
    // search result the output falls back to the greedy solution.
    bool greedyBound = false;
    // The bound until the greedy phase replaces it (printed in the bound
    // traces only).
    float upperBound = 0;
    // Empty: every successor is generated.
    SuccessorFilter successorFilter;
    // Used instead of successorFilter when given; not owned.
    SetFilter *setFilter = nullptr;
    // Spill the layer map when it holds more than this many nodes; negative:
    // never.
    int maxNodes = -1;
    // Where the layer files, temp files and "ulayer_0" go.
    std::string workDirectory;
    // Reported at the start of every layer and at the end of the search (and
    // of the greedy phase); null: no phase reports.
    boost::timer::auto_cpu_timer *phaseTimer = nullptr;
    LayeredMessages messages;
};

// What a search finds, kept by the search and read through its accessors.
struct SearchResults {
    float bound = 0;
    // Successors dropped by the bound; 64 bits wide, as a search of 27
    // variables or more may drop more than 2^31.
    std::int64_t pruned = 0;
    std::vector<int> expanded;
    std::vector<varset> parents;
    bool hasGoal = false;
    Node goal;
};

class LayeredSearch {
public:
    explicit LayeredSearch(const LayeredSearchConfig &config);
    ~LayeredSearch();
    LayeredSearch(const LayeredSearch &) = delete;
    LayeredSearch &operator=(const LayeredSearch &) = delete;

    // The greedy phase (when configured) and every layer. Throws when the
    // greedy phase shows that no order places every variable, and when a
    // path's cost goes beyond single precision.
    void search();

    // "Layer,Nodes expanded" and its rows and total.
    void printSummary() const;

    // "Found solution", the reconstruction, the printed network and the net
    // file; without a goal, the greedy solution after its message, or the
    // no-solution message alone (then returns false and prints nothing more).
    bool finish(const std::string &netFile);

    // Results.
    bool foundGoal() const { return results.hasGoal; }
    // The best node of the full set (its g, its leaf and the set); null
    // without one.
    const Node *goalNode() const { return results.hasGoal ? &results.goal : nullptr; }
    float upperBound() const { return results.bound; }
    std::int64_t prunedCount() const { return results.pruned; }
    const std::vector<int> &nodesExpanded() const { return results.expanded; }
    const std::vector<varset> &optimalParents() const { return results.parents; }

    // The search itself, on sets of a fixed width (search/LayeredEngine.h).
    class Engine;

private:
    LayeredSearchConfig config;
    SearchResults results;
    std::unique_ptr<Engine> engine;
};

} // namespace layered

#endif
