#ifndef BNSL_SCORING_SCORINGFUNCTION_H
#define BNSL_SCORING_SCORINGFUNCTION_H

#include <mutex>
#include <shared_mutex>

#include <boost/dynamic_bitset.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "datastructures/BayesianNetwork.h"
#include "scoring/Constraints.h"

namespace scoring {

// Parent set (n bits) to local score of one variable. (The score cache of the
// search side names the same type.)
typedef boost::unordered_map<varset, float> ScoreMap;

// A set of parent sets: the parent sets the constraints rejected.
typedef boost::unordered_set<varset> ParentSetStore;

// The local score of a variable given a parent set.
//
// calculateScore returns exactly 1.0 when the constraints reject the parent
// set (which is then also kept as rejected), exactly 0.0 when the set is
// pruned (it cannot be part of an optimal network, or a subset was pruned)
// and otherwise the natural-log local score in single precision. `cache`
// holds the scores of the variable's parent sets scored so far; parent sets
// are offered by increasing size, so every proper subset of `parents` has
// been offered first.
class ScoringFunction {
public:
    virtual ~ScoringFunction() {}
    virtual float calculateScore(int variable, varset parents, ScoreMap &cache) = 0;
};

// True when `constraints` admit `parents` for `variable`: there are no
// constraints or no group for the variable, or some group's required parents
// are all in `parents` and none of its forbidden ones.
bool admitsParents(const Constraints *constraints, int variable, const varset &parents);

// A store of rejected parent sets shared by the threads that score different
// variables at the same time: every look-up and insertion is locked.
class SharedParentSetStore {
public:
    bool contains(const varset &parents) const {
        std::shared_lock<std::shared_mutex> lock(mutex);
        return sets.find(parents) != sets.end();
    }
    void insert(const varset &parents) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        sets.insert(parents);
    }
    std::size_t size() const {
        std::shared_lock<std::shared_mutex> lock(mutex);
        return sets.size();
    }

private:
    mutable std::shared_mutex mutex;
    ParentSetStore sets;
};

// The pruning rules look at the immediate subsets of a parent set (the set
// without one of its members). True when `test(subset)` holds for some
// immediate subset for which `rejected(subset)` does not; the subsets are
// visited by increasing removed member, through one scratch copy of
// `parents`.
template <class Rejected, class Test>
bool someImmediateSubset(const varset &parents, Rejected &&rejected, Test &&test) {
    varset subset = parents;
    for (std::size_t p = parents.find_first(); p != varset::npos; p = parents.find_next(p)) {
        subset.reset(p);
        const bool found = !rejected(subset) && test(subset);
        subset.set(p);
        if (found) {
            return true;
        }
    }
    return false;
}

// The constraint step of the scoring functions that share their rejected sets
// between threads: true when `constraints` do not admit `parents` for
// `variable`, which is then kept in `invalidParents` (once).
bool rejectsParents(const Constraints *constraints, int variable, const varset &parents,
                    SharedParentSetStore &invalidParents);

} // namespace scoring

#endif
