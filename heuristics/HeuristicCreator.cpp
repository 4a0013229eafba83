#include "heuristics/HeuristicCreator.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>

#include "heuristics/CombinedPatternDatabase.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/FilePatternDatabase.h"
#include "heuristics/StaticPatternDatabase.h"
#include "search/program/NumberText.h"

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

namespace {

// The argument of a static or dynamic type: one integer, white space around
// it aside. A typo is refused rather than read as the number before it or as
// 0 (no patterns at all), which would change the heuristic silently.
int numericArgument(const std::string &type, const std::string &argument, const char *meaning) {
    int value = 0;
    if (conventions::readInteger(argument, value) != conventions::IntegerText::Valid) {
        throw std::runtime_error("Invalid argument for the " + type + " heuristic: '" + argument +
                                 "'.  Expected an integer in the int range: " + meaning + ".");
    }
    return value;
}

// The three integers of the combined type's argument, separated by commas.
std::vector<int> combinedArgument(const std::string &argument) {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, argument, boost::algorithm::is_any_of(","));
    std::vector<int> values(fields.size());
    bool valid = fields.size() == 3;
    for (std::size_t k = 0; valid && k < fields.size(); k++) {
        valid = conventions::readInteger(fields[k], values[k]) == conventions::IntegerText::Valid;
    }
    if (!valid) {
        throw std::runtime_error("Invalid argument for the combined heuristic: '" + argument +
                                 "'.  Expected three comma-separated numbers: patterns per static "
                                 "database, largest dynamic pattern size, number of static databases.");
    }
    return values;
}

const char *const patternCountMeaning = "the number of pattern databases";
const char *const patternSizeMeaning = "the largest pattern size";

} // namespace

Heuristic *createWithAncestors(std::string type, std::string argument,
                               std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                               varset &ancestors, varset &scc) {
    boost::algorithm::to_lower(type);
    int n = static_cast<int>(spgs.size());
    std::unique_ptr<Heuristic> heuristic;
    if (type == "static") {
        heuristic.reset(new StaticPatternDatabase(n, numericArgument(type, argument, patternCountMeaning), false,
                                                  ancestors, scc));
    } else if (type == "static_random") {
        heuristic.reset(new StaticPatternDatabase(n, numericArgument(type, argument, patternCountMeaning), true,
                                                  ancestors, scc));
    } else if (type == "dynamic_optimal") {
        heuristic.reset(new DynamicPatternDatabase(n, numericArgument(type, argument, patternSizeMeaning), true));
    } else if (type == "dynamic") {
        heuristic.reset(new DynamicPatternDatabase(n, numericArgument(type, argument, patternSizeMeaning), false));
    } else if (type == "combined") {
        const std::vector<int> fields = combinedArgument(argument);
        // Every static database is built (each random one with its own draws)
        // and asked on every lookup, so their number cannot be cut without
        // changing the estimates; a count no search could use is refused
        // before anything is built instead of running out of memory.
        const int staticCount = fields[2];
        if (staticCount > maxCombinedStaticDatabases) {
            throw std::runtime_error("Invalid argument for the combined heuristic: '" + argument +
                                     "'.  The number of static databases must be at most " +
                                     std::to_string(maxCombinedStaticDatabases) + ".");
        }
        heuristic.reset(new CombinedPatternDatabase(n, fields[0], fields[1], staticCount));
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
