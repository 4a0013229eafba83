#ifndef BNSL_BESTSCORECALCULATORS_BESTSCORECREATOR_H
#define BNSL_BESTSCORECALCULATORS_BESTSCORECREATOR_H

#include <string>
#include <vector>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "scoring/ScoreCache.h"

namespace bestscorecalculators {

extern const std::string bestScoreCalculatorString;

// One initialised calculator of the named type ("list", "bitwise" or "tree",
// case-sensitive) per variable of the cache; the caller owns them.
std::vector<BestScoreCalculator *> create(std::string type, scoring::ScoreCache &cache);

// Owns a list of calculators (such as create gives) and deletes them through
// their interface when it goes away.
struct CalculatorList {
    std::vector<BestScoreCalculator *> list;

    CalculatorList() = default;
    CalculatorList(const CalculatorList &) = delete;
    CalculatorList &operator=(const CalculatorList &) = delete;
    ~CalculatorList();
};

} // namespace bestscorecalculators

#endif
