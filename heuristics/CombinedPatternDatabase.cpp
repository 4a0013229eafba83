/*
 * Builds one greedy dynamic pattern database and staticCount static ones over the same
 * calculators, and answers each lookup with the largest of their estimates. initialize must run
 * before h, size, print or printStatistics. It builds the static databases in order, each with a
 * zero counter in uses, and then the dynamic one. h asks the dynamic database first and then each
 * static one, crediting the lookup to whichever answer was strictly largest.
 */
#include "heuristics/CombinedPatternDatabase.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <utility>

#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/StaticPatternDatabase.h"

namespace heuristics {

CombinedPatternDatabase::CombinedPatternDatabase(int n, int patternsPerStatic, int dynamicMaxPatternSize,
                                                 int staticCount)
    : variableCount(n), patternsPerStatic(patternsPerStatic), dynamicMaxPatternSize(dynamicMaxPatternSize),
      staticCount(staticCount) {}

void CombinedPatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    // m, the number of calculators, is the variable count every database is built for.
    int m = static_cast<int>(spgs.size());
    for (int k = 0; k < staticCount; k++) {
        // The first static database takes consecutive variables, the others
        // draw their patterns at random.
        std::unique_ptr<Heuristic> database(new StaticPatternDatabase(m, patternsPerStatic, k > 0));
        database->initialize(spgs);
        staticDatabases.push_back(std::move(database));
        uses.push_back(0);
    }
    std::unique_ptr<Heuristic> dynamic(new DynamicPatternDatabase(m, dynamicMaxPatternSize, false));
    dynamic->initialize(spgs);
    dynamicDatabase = std::move(dynamic);
    dynamicUses = 0;
}

float CombinedPatternDatabase::h(const varset &U, bool &complete) {
    float value = dynamicDatabase->h(U, complete);
    if (staticDatabases.empty()) {
        dynamicUses++;
        return value;
    }
    // Ties stay with the dynamic value, because a static estimate must be strictly greater to win.
    // With dynamic 4 and statics 4 and 5, the second static wins with 5.
    float best = value;
    int winner = -1;
    for (std::size_t k = 0; k < staticDatabases.size(); k++) {
        float r = staticDatabases[k]->h(U, complete);
        // A lookup that returns here counts no use at all.
        if (complete) {
            // Exact: no estimate can be larger.
            return r;
        }
        if (r > best) {
            best = r;
            winner = static_cast<int>(k);
        }
    }
    if (winner >= 0) {
        uses[winner]++;
    } else {
        dynamicUses++;
    }
    return best;
}

int CombinedPatternDatabase::size() {
    // The total is summed in long long and capped at INT_MAX, so it cannot overflow int.
    long long total = dynamicDatabase->size();
    for (const std::unique_ptr<Heuristic> &database : staticDatabases) {
        total += database->size();
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

void CombinedPatternDatabase::print() {
    printf("*** Static pattern database ***\n");
    printf("\n*** Dynamic pattern database ***\n");
    dynamicDatabase->print();
}

void CombinedPatternDatabase::printStatistics() {
    printf("uses,random_pattern_database\n");
    // The dynamic database is reported under index -1, then each static one by its position.
    printf("statistics,-1,%d\n", dynamicUses);
    for (std::size_t k = 0; k < staticDatabases.size(); k++) {
        printf("statistics,%d,%d\n", static_cast<int>(k), uses[k]);
    }
}

} // namespace heuristics
