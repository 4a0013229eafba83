// Fuzz target: the pattern-database file reader, over the calculators of a
// fixed problem of five variables.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "FuzzSupport.h"
#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/FilePatternDatabase.h"
#include "scoring/ScoreCache.h"

namespace {

const char *const scores =
    "VAR A\n-10 \n-8 B\n-7 B C\n\n"
    "VAR B\n-12 \n-9 A\n-6 Class\n\n"
    "VAR C\n-5 \n-4 A B\n\n"
    "VAR D\n-9 \n-3 C Class\n-2 A B C\n\n"
    "VAR Class\n-4 \n-1 A\n";

std::vector<bestscorecalculators::BestScoreCalculator *> &calculators() {
    static scoring::ScoreCache cache;
    static bestscorecalculators::CalculatorList list;
    if (list.list.empty()) {
        // The databases print their sizes.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::perror("/dev/null");
        }
        std::istringstream in(scores);
        cache.read(in, "scores.pss");
        list.list = bestscorecalculators::create("list", cache);
    }
    return list.list;
}

// The most memory one component over five variables may hold.
const std::size_t componentAllowance = 32 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<bestscorecalculators::BestScoreCalculator *> &spgs = calculators();
    const int n = static_cast<int>(spgs.size());
    fuzzsupport::MemoryBudget budget(size);
    varset ancestors(static_cast<std::size_t>(n));
    varset scc(static_cast<std::size_t>(n));
    scc.set();
    heuristics::FilePatternDatabase database(n, "fuzz.patterns", ancestors, scc);
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size));
        database.readComponents(in, spgs);
        bool complete = false;
        database.h(varset(static_cast<std::size_t>(n)), complete);
    });
    // Every line is a whole database, whose size the problem sets (here at
    // most the 2^5 groups of five variables), not the line: each component,
    // and the one a refused line was building, may hold that much.
    budget.allow((database.components.size() + 1) * componentAllowance);
    return 0;
}
