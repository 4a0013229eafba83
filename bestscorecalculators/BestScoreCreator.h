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

} // namespace bestscorecalculators

#endif
