#ifndef BNSL_HEURISTICS_DYNAMICPATTERNDATABASE_H
#define BNSL_HEURISTICS_DYNAMICPATTERNDATABASE_H

#include <deque>
#include <utility>
#include <vector>

#include <boost/dynamic_bitset.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"

namespace heuristics {

// One entry of the backward construction.
struct DPDNode {
    // Least cost of placing the entry's pattern variables last, each with its
    // best parent set among the variables placed before it.
    float g;
    // Least value of g minus the pattern variables' unrestricted best costs:
    // what the pattern gains over its variables taken one by one.
    float delta;
};

// True when the first record's delta is greater than the second's.
bool dpdCmp(const std::pair<varset, DPDNode *> &a, const std::pair<varset, DPDNode *> &b);

// Exact costs of every group of up to maxPatternSize variables placed after
// all others; a lookup adds the costs of disjoint groups lying among the
// variables still to be placed, chosen greedily or, with `optimal`, by an
// integer program answered by the external solver "scip".
class DynamicPatternDatabase : public Heuristic {
public:
    DynamicPatternDatabase(int n, int maxPatternSize, bool optimal);
    ~DynamicPatternDatabase() override;
    DynamicPatternDatabase(const DynamicPatternDatabase &) = delete;
    DynamicPatternDatabase &operator=(const DynamicPatternDatabase &) = delete;

    float h(const varset &U, bool &complete) override;
    // Each optimal lookup runs the solver.
    bool callsHaveEffects() const override { return optimal; }
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) override;
    int size() override;
    void print() override;
    void printStatistics() override;

    // The greatest total cost of disjoint kept patterns that cover exactly
    // the variables outside U, from the external solver; 0 when the solver
    // gives no objective value.
    virtual float hOptimal(const varset &U);

    // The same construction; the two sets are not used.
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                    varset &ancestors, varset &scc);

    void expand(varset key, DPDNode *record);
    void prune();
    float hGreedy(const varset &U);

    int variableCount;
    int maxPatternSize;
    bool optimal;
    varset goal;
    // Kept patterns with their g, in descending delta.
    std::vector<std::pair<varset, float> > patterns;
    std::vector<bestscorecalculators::BestScoreCalculator *> spgs;
    boost::unordered_set<varset> redundant;
    boost::unordered_map<varset, DPDNode *> currentLayer;
    boost::unordered_map<varset, DPDNode *> nextLayer;
    boost::unordered_map<varset, DPDNode *> allPatterns;

private:
    DPDNode *newNode(float g, float delta);
    // Owns every record of the construction.
    std::deque<DPDNode> nodes;
};

} // namespace heuristics

#endif
