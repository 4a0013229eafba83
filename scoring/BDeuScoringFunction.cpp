#include "scoring/BDeuScoringFunction.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

#include "scoring/LogLikelihoodCalculator.h"
#include "scoring/TableWalk.h"

namespace scoring {

namespace {

// The re-entrant log-gamma: several threads score at once.
inline float logGamma(float x) {
    int sign;
    return lgammaf_r(x, &sign);
}

// Largest prior weight per parent configuration for which the score of any
// parent set stays below -(number of non-empty cells) ln r.
const double boundedPriorWeight = 0.8349;

} // namespace

void checkEquivalentSampleSize(float ess) {
    if (!(std::isfinite(ess) && ess > 0)) {
        throw std::runtime_error("The equivalent sample size must be a finite positive number; found '" +
                                 boost::lexical_cast<std::string>(ess) + "'.");
    }
}

BDeuScoringFunction::BDeuScoringFunction(float ess, datastructures::BayesianNetwork &network,
                                         ADTree *adTree, Constraints *constraints,
                                         bool enableDeCamposPruning)
    : adTree(adTree), constraints(constraints), ess(ess),
      enableDeCamposPruning(enableDeCamposPruning) {
    checkEquivalentSampleSize(ess);
    this->network = network;
    for (int i = 0; i < network.size(); i++) {
        std::unique_ptr<scratch> s(new scratch());
        s->variable = i;
        s->score = 0;
        s->lri = static_cast<float>(std::log(static_cast<double>(network.getCardinality(i))));
        s->lg_ij = 0;
        s->lg_ijk = 0;
        s->a_ij = 0;
        s->a_ijk = 0;
        scratchSpace.push_back(s.get());
        s.release();
    }
}

BDeuScoringFunction::~BDeuScoringFunction() {
    for (scratch *s : scratchSpace) {
        delete s;
    }
}

void BDeuScoringFunction::lg(const varset &parents, scratch *s) {
    // q and q r in double: a product of cardinalities may not fit in an int.
    double q = 1;
    for (std::size_t p = parents.find_first(); p != varset::npos; p = parents.find_next(p)) {
        q *= network.getCardinality(static_cast<int>(p));
    }
    const double qr = q * network.getCardinality(s->variable);
    s->a_ij = ess / static_cast<float>(q);
    s->lg_ij = logGamma(s->a_ij);
    s->a_ijk = ess / static_cast<float>(qr);
    s->lg_ijk = logGamma(s->a_ijk);
}

float BDeuScoringFunction::calculateScore(int variable, varset parents, ScoreMap &cache) {
    scratch *s = scratchSpace[static_cast<std::size_t>(variable)];

    if (!admitsParents(constraints, variable, parents)) {
        s->invalidParents.insert(parents);
        return 1.0f;
    }

    // Rejected subsets say nothing to either pruning rule.
    auto rejected = [s](const varset &subset) {
        return s->invalidParents.find(subset) != s->invalidParents.end();
    };

    if (enableDeCamposPruning) {
        // A subset that was pruned (it is not in the cache) prunes the set too.
        const bool pruned = someImmediateSubset(parents, rejected, [&](const varset &subset) {
            return cache.find(subset) == cache.end();
        });
        if (pruned) {
            return 0.0f;
        }
    }

    lg(parents, s);
    s->score = 0;

    varset variables = parents;
    variables.set(static_cast<std::size_t>(variable));
    // The calling thread's map, emptied for each call.
    thread_local ParentCounts parentCounts;
    parentCounts.clear();
    int nonEmptyCells = 0;
    // The walk gives only cells that hold records (c >= 1): a cell of count 0
    // would add lgamma(a_ijk) - lgamma(a_ijk), exactly 0, and its
    // configuration, if it has no records at all, lgamma(a_ij) - lgamma(a_ij).
    countConfigurations(*adTree, network, variables, variable, parentCounts, [&](int c) {
        nonEmptyCells++;
        s->score = (s->score - s->lg_ijk) + logGamma(static_cast<float>(c) + s->a_ijk);
    });

    // The bound holds for the cells that hold records; cells of count 0 left
    // by the AD-tree's subtraction depend on the tree's shape (rMin) and
    // bound nothing.
    if (enableDeCamposPruning && static_cast<double>(s->a_ij) <= boundedPriorWeight) {
        const float bound = static_cast<float>(-nonEmptyCells * static_cast<double>(s->lri));
        const bool pruned = someImmediateSubset(parents, rejected, [&](const varset &subset) {
            ScoreMap::const_iterator stored = cache.find(subset);
            return stored != cache.end() && stored->second > bound;
        });
        if (pruned) {
            return 0.0f;
        }
    }

    for (const ParentCounts::value_type &entry : parentCounts) {
        s->score = s->score + s->lg_ij;
        s->score = s->score - logGamma(static_cast<float>(entry.second) + s->a_ij);
    }
    return s->score;
}

} // namespace scoring
