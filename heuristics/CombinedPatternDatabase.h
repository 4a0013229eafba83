#ifndef BNSL_HEURISTICS_COMBINEDPATTERNDATABASE_H
#define BNSL_HEURISTICS_COMBINEDPATTERNDATABASE_H

#include <memory>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"

namespace heuristics {

// The largest estimate of one greedy dynamic pattern database and
// staticCount static ones (the first with consecutive patterns, the others
// with random patterns), counting which database won each lookup.
class CombinedPatternDatabase : public Heuristic {
public:
    CombinedPatternDatabase(int n, int patternsPerStatic, int dynamicMaxPatternSize, int staticCount);
    CombinedPatternDatabase(const CombinedPatternDatabase &) = delete;
    CombinedPatternDatabase &operator=(const CombinedPatternDatabase &) = delete;

    float h(const varset &U, bool &complete) override;
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) override;
    int size() override;
    void print() override;
    void printStatistics() override;

    // Lookups won by each static database.
    std::vector<int> uses;
    // Lookups won by the dynamic database, ties with the static ones included.
    int dynamicUses = 0;
    std::vector<std::unique_ptr<Heuristic> > staticDatabases;
    std::unique_ptr<Heuristic> dynamicDatabase;
    int variableCount;
    int patternsPerStatic;
    int dynamicMaxPatternSize;
    int staticCount;
};

} // namespace heuristics

#endif
