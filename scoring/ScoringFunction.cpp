/*
 * Checks a parent set against a variable's constraints; rejectsParents builds on admitsParents and
 * records each rejected set in the shared store.
 */
#include "scoring/ScoringFunction.h"

namespace scoring {

bool admitsParents(const Constraints *constraints, int variable, const varset &parents) {
    if (constraints == nullptr) {
        return true;
    }
    const std::vector<std::vector<varset> > &groups = constraints->groups[variable];
    const std::vector<varset> &required = groups[0];
    const std::vector<varset> &forbidden = groups[1];
    if (required.empty()) {
        return true;
    }
    for (std::size_t i = 0; i < required.size(); i++) {
        // required[i] and forbidden[i] form group i, and the first group whose required parents
        // are all present and forbidden ones all absent admits the set.
        if (required[i].is_subset_of(parents) && !forbidden[i].intersects(parents)) {
            return true;
        }
    }
    return false;
}

bool rejectsParents(const Constraints *constraints, int variable, const varset &parents,
                    SharedParentSetStore &invalidParents) {
    if (admitsParents(constraints, variable, parents)) {
        return false;
    }
    if (!invalidParents.contains(parents)) {
        invalidParents.insert(parents);
    }
    return true;
}

} // namespace scoring
