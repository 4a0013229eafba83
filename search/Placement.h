#ifndef BNSL_SEARCH_PLACEMENT_H
#define BNSL_SEARCH_PLACEMENT_H

// Placing one variable v after a set S of placed variables in the layered
// search: v's best parent set among the members of S (its best-score
// calculator's answer) and the step cost of that choice.
//
// The list and the bitwise calculators answer a candidate set with the first
// of their stored parent sets, in their own order, that lies inside it. For
// them the stored sets are copied once into fixed-width words, each with its
// step cost, and a query is a scan for the first stored set that is a subset
// of S: the calculator's answer, found with no call to it and no step cost
// computed while searching. Any other calculator is asked at every query.
//
// Invariant: whichever way a query is answered, the parent set and the cost
// are those that asking the calculator and then the step cost would give.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "datastructures/FixedSet.h"
#include "search/LayeredSearch.h"

namespace layered {

// The stored parent sets of a calculator whose answer to a candidate set is
// always the first of them, in its own order, that lies inside the
// candidates (the list and the bitwise calculators, which share that order),
// and their costs in `costs`; null for any other calculator.
const std::vector<varset> *firstFitOrder(bestscorecalculators::BestScoreCalculator *calculator,
                                         const std::vector<float> *&costs);

template <std::size_t W>
class Placement {
public:
    typedef datastructures::FixedSet<W> Set;

    // The placement of v (of n variables); stepCost must outlive it.
    Placement(bestscorecalculators::BestScoreCalculator *calculator, std::uint8_t v, const StepCost &stepCost,
              std::size_t n)
        : calculator(calculator), v(v), stepCost(&stepCost), candidates(n) {
        const std::vector<float> *costs = nullptr;
        stored = firstFitOrder(calculator, costs);
        if (stored != nullptr) {
            sets.reserve(stored->size());
            stepCosts.reserve(stored->size());
            for (std::size_t k = 0; k < stored->size(); k++) {
                sets.push_back(Set::of((*stored)[k]));
                stepCosts.push_back(stepCost(v, (*stored)[k], (*costs)[k]));
            }
        }
    }

    // Whether the variable has a stored parent set inside S; if so, `cost` is
    // the step cost of placing it after S.
    bool place(const Set &S, float &cost) {
        if (stored != nullptr) {
            const std::size_t k = firstFit(S);
            if (k == sets.size()) {
                return false;
            }
            cost = stepCosts[k];
            return true;
        }
        float parentCost;
        const varset *pa = ask(S, parentCost);
        if (pa == nullptr) {
            return false;
        }
        cost = (*stepCost)(v, *pa, parentCost);
        return true;
    }

    // Whether the stored sets are scanned here (no calculator is asked, no
    // step cost is computed while searching).
    bool scansStoredSets() const { return stored != nullptr; }
    // The scanned sets, in the calculator's order, and their step costs.
    const std::vector<Set> &storedSets() const { return sets; }
    const std::vector<float> &storedStepCosts() const { return stepCosts; }

    // The best parent set inside S; null when none fits.
    const varset *parentsAmong(const Set &S) {
        if (stored != nullptr) {
            const std::size_t k = firstFit(S);
            return k == sets.size() ? nullptr : &(*stored)[k];
        }
        float parentCost;
        return ask(S, parentCost);
    }

private:
    bestscorecalculators::BestScoreCalculator *calculator;
    std::uint8_t v;
    const StepCost *stepCost;
    // Null for a calculator that is asked.
    const std::vector<varset> *stored = nullptr;
    std::vector<Set> sets;
    std::vector<float> stepCosts;
    varset candidates;

    // The position of the first stored set inside S; the number of stored
    // sets when none is.
    std::size_t firstFit(const Set &S) const {
        const Set *s = sets.data();
        const std::size_t count = sets.size();
        std::size_t k = 0;
        if (W == 1) {
            // Four sets a test: the members outside S of all four are
            // combined, and only a block holding a fitting set is searched.
            const std::uint64_t outside = ~S.words[0];
            for (; k + 4 <= count; k += 4) {
                const bool fits0 = (s[k].words[0] & outside) == 0;
                const bool fits1 = (s[k + 1].words[0] & outside) == 0;
                const bool fits2 = (s[k + 2].words[0] & outside) == 0;
                const bool fits3 = (s[k + 3].words[0] & outside) == 0;
                if (fits0 | fits1 | fits2 | fits3) {
                    break;
                }
            }
        }
        while (k < count && !s[k].isSubsetOf(S)) {
            k++;
        }
        return k;
    }

    const varset *ask(const Set &S, float &parentCost) {
        S.copyTo(candidates);
        parentCost = calculator->getScore(candidates);
        return calculator->getParents();
    }
};

} // namespace layered

#endif
