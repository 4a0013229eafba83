/*
 * Decides whether a calculator can be replaced by a scan of its own stored parent sets, and hands
 * Placement those sets and their costs.
 */
#include "search/Placement.h"

#include "bestscorecalculators/SparseParentBitwise.h"
#include "bestscorecalculators/SparseParentList.h"

namespace layered {

const std::vector<varset> *firstFitOrder(bestscorecalculators::BestScoreCalculator *calculator,
                                         const std::vector<float> *&costs) {
    if (auto *list = dynamic_cast<bestscorecalculators::SparseParentList *>(calculator)) {
        costs = &list->scores;
        return &list->parents;
    }
    if (auto *bitwise = dynamic_cast<bestscorecalculators::SparseParentBitwise *>(calculator)) {
        costs = &bitwise->scores;
        return &bitwise->parents;
    }
    // costs is left unchanged here, and Placement then asks the calculator at each query.
    return nullptr;
}

} // namespace layered
