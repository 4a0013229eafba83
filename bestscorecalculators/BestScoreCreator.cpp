/*
 * Builds one calculator per variable of a score cache, choosing the kind by an exact match of the
 * type string. Each calculator is initialised from the cache before the next is made, and any
 * other string throws std::runtime_error. The result is plain pointers that the caller owns;
 * CalculatorList can delete them through the base class.
 */
#include "bestscorecalculators/BestScoreCreator.h"

#include <memory>
#include <stdexcept>

#include "bestscorecalculators/SparseParentBitwise.h"
#include "bestscorecalculators/SparseParentList.h"
#include "bestscorecalculators/SparseParentTree.h"

namespace bestscorecalculators {

const std::string bestScoreCalculatorString =
    "The data structure to use for BestScore calculations. [\"list\", \"tree\", \"bitwise\"]";

std::vector<BestScoreCalculator *> create(std::string type, scoring::ScoreCache &cache) {
    // Owned here until every calculator is built, so that an error part-way
    // leaves nothing behind.
    std::vector<std::unique_ptr<BestScoreCalculator> > built;
    // With no variables the loop never runs, so even an invalid type returns an empty list without
    // throwing.
    for (int i = 0; i < cache.variableCount; i++) {
        const int n = cache.variableCount;
        std::unique_ptr<BestScoreCalculator> calculator;
        if (type == "tree") {
            calculator.reset(new SparseParentTree(i, n));
        } else if (type == "bitwise") {
            calculator.reset(new SparseParentBitwise(i, n));
        } else if (type == "list") {
            calculator.reset(new SparseParentList(i, n));
        } else {
            throw std::runtime_error("Invalid BestScore calculator type: '" + type +
                                     "'.  Valid options are 'tree', 'bitwise' and 'list'.");
        }
        calculator->initialize(cache);
        built.push_back(std::move(calculator));
    }
    std::vector<BestScoreCalculator *> calculators;
    for (std::unique_ptr<BestScoreCalculator> &calculator : built) {
        calculators.push_back(calculator.release());
    }
    return calculators;
}

CalculatorList::~CalculatorList() {
    // Deletes through base-class pointers, relying on BestScoreCalculator's virtual destructor.
    for (BestScoreCalculator *calculator : list) {
        delete calculator;
    }
}

} // namespace bestscorecalculators
