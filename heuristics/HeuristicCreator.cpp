#include "heuristics/HeuristicCreator.h"

#include <memory>
#include <stdexcept>

#include <boost/algorithm/string.hpp>

#include "heuristics/CombinedPatternDatabase.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/FilePatternDatabase.h"
#include "heuristics/StaticPatternDatabase.h"

namespace heuristics {

const std::string heuristicTypeString =
    "The type of heuristic to use. [\"static\", \"static_random\", \"dynamic\", \"dynamic_optimal\", "
    "\"combined\", \"file\"]";
const std::string heuristicArgumentString =
    "The argument for creating the heuristic, such as number of pattern databases to use.";

Heuristic *create(std::string type, std::string argument,
                  std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    varset ancestors(spgs.size());
    varset scc(spgs.size());
    scc.set();
    return createWithAncestors(type, argument, spgs, ancestors, scc);
}

Heuristic *createWithAncestors(std::string type, std::string argument,
                               std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                               varset &ancestors, varset &scc) {
    boost::algorithm::to_lower(type);
    int n = static_cast<int>(spgs.size());
    std::unique_ptr<Heuristic> heuristic;
    if (type == "static") {
        heuristic.reset(new StaticPatternDatabase(n, readNumber(argument), false, ancestors, scc));
    } else if (type == "static_random") {
        heuristic.reset(new StaticPatternDatabase(n, readNumber(argument), true, ancestors, scc));
    } else if (type == "dynamic_optimal") {
        heuristic.reset(new DynamicPatternDatabase(n, readNumber(argument), true));
    } else if (type == "dynamic") {
        heuristic.reset(new DynamicPatternDatabase(n, readNumber(argument), false));
    } else if (type == "combined") {
        std::vector<std::string> fields;
        boost::algorithm::split(fields, argument, boost::algorithm::is_any_of(","));
        if (fields.size() < 3) {
            throw std::runtime_error("Invalid argument for the combined heuristic: '" + argument +
                                     "'.  Expected three comma-separated numbers: patterns per static "
                                     "database, largest dynamic pattern size, number of static databases.");
        }
        // Every static database is built (each random one with its own draws)
        // and asked on every lookup, so their number cannot be cut without
        // changing the estimates; a count no search could use is refused
        // before anything is built instead of running out of memory.
        const int staticCount = readNumber(fields[2]);
        if (staticCount > maxCombinedStaticDatabases) {
            throw std::runtime_error("Invalid argument for the combined heuristic: '" + argument +
                                     "'.  The number of static databases must be at most " +
                                     std::to_string(maxCombinedStaticDatabases) + ".");
        }
        heuristic.reset(new CombinedPatternDatabase(n, readNumber(fields[0]), readNumber(fields[1]),
                                                    staticCount));
    } else if (type == "file") {
        heuristic.reset(new FilePatternDatabase(n, argument, ancestors, scc));
    } else {
        throw std::runtime_error("Invalid heuristic type: '" + type +
                                 "'.  Valid options are 'static', 'static_random', 'dynamic', "
                                 "'dynamic_optimal', 'combined' and 'file'.");
    }
    heuristic->initialize(spgs);
    return heuristic.release();
}

} // namespace heuristics
