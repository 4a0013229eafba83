#ifndef BNSL_SCORING_SCORECALCULATOR_H
#define BNSL_SCORING_SCORECALCULATOR_H

#include <atomic>
#include <utility>

#include <boost/asio/deadline_timer.hpp>
#include <boost/system/error_code.hpp>

#include "datastructures/BayesianNetwork.h"
#include "scoring/Constraints.h"
#include "scoring/ScoringFunction.h"

namespace scoring {

// The score calculator turns a parent set into one 64-bit word while it
// enumerates, so it handles at most 64 variables: throws a runtime error
// quoting n for more.
void checkVariableCount(int n);

// Orders (parent set, score) pairs: the higher score first; scores within
// 2^-22 of each other count as equal and the set of the smaller number (as an
// unsigned binary number, bit i worth 2^i) comes first, so a subset comes
// before a superset of an equal score.
//
// The tolerance makes ties intransitive, so this is not a strict weak
// ordering and must not be handed to a sort. prune uses it only to compare a
// subset with a superset.
struct compareSecond {
    bool operator()(const std::pair<varset, float> &a, const std::pair<varset, float> &b) const;
};

extern compareSecond comparator;

// Scores the parent sets of one variable at a time, by size from the empty
// set up to the parent limit, with an optional time limit per variable, and
// prunes the stored sets at the end. One calculator per worker thread; the
// scoring function is shared.
class ScoreCalculator {
public:
    // Throws a runtime error quoting variableCount when it exceeds 64.
    ScoreCalculator(ScoringFunction *scoringFunction, int maxParents, int variableCount,
                    int maxTime, Constraints *constraints);
    ScoreCalculator(const ScoreCalculator &) = delete;
    ScoreCalculator &operator=(const ScoreCalculator &) = delete;

    // Fills `cache` with the admissible scores of the variable's parent
    // sets. With a time limit (maxTime >= 1 seconds) the enumeration runs in
    // a further thread and stops at the limit, printing "Out of time".
    void calculateScores(int variable, ScoreMap &cache);

    // The enumeration itself.
    void calculateScores_internal(int variable, ScoreMap &cache);

    // The timer's completion handler: raises the stop flag.
    void timeout(const boost::system::error_code &error);

    // Removes every set that has a kept subset of a completed size scoring
    // at least as well (within 2^-22).
    void prune(ScoreMap &cache);

    int getHighestCompletedLayer() const { return highestCompletedLayer; }

    int highestCompletedLayer;
    boost::asio::deadline_timer *timer;
    std::atomic<bool> outOfTime;
    ScoringFunction *scoringFunction;
    int maxParents;
    int variableCount;
    int maxTime;
    Constraints *constraints;
};

} // namespace scoring

#endif
