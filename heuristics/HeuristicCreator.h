#ifndef BNSL_HEURISTICS_HEURISTICCREATOR_H
#define BNSL_HEURISTICS_HEURISTICCREATOR_H

#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"

namespace heuristics {

extern const std::string heuristicTypeString;
extern const std::string heuristicArgumentString;

// The most static databases a "combined" heuristic may ask for. Far more than
// a search can use (each lookup asks every one of them), while the build
// stays within memory: at most n + 1 tables per database.
const int maxCombinedStaticDatabases = 4096;

// Builds and initialises the heuristic of the named type (any case) over the
// calculators, with no ancestors and every variable to be covered.
Heuristic *create(std::string type, std::string argument,
                  std::vector<bestscorecalculators::BestScoreCalculator *> &spgs);

Heuristic *createWithAncestors(std::string type, std::string argument,
                               std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                               boost::dynamic_bitset<> &ancestors, boost::dynamic_bitset<> &scc);

} // namespace heuristics

#endif
