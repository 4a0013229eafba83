#ifndef BNSL_SCORING_SCORECALCULATOR_H
#define BNSL_SCORING_SCORECALCULATOR_H

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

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

// A parent set as one word (bit i for variable i) and its score.
struct ScoredParentSet {
    std::uint64_t parents;
    float score;
};

// The number of members of a set given as a word (the bits counted in
// parallel, without the library call a generic build makes of a builtin).
inline int setSize(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// The order of the sets in a pss file: by size, then by the members'
// indices compared in ascending order, first member first.
inline bool inPssOrder(std::uint64_t a, std::uint64_t b) {
    const int sizeA = setSize(a);
    const int sizeB = setSize(b);
    if (sizeA != sizeB) {
        return sizeA < sizeB;
    }
    // Of two sets of one size, the one holding the lowest variable in which
    // they differ comes first.
    const std::uint64_t differ = a ^ b;
    return (a & differ & (~differ + 1)) != 0;
}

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

    // The number of parent sets calculateScores enumerates for one of the
    // variableCount variables: every set of up to maxParents of the others.
    std::uint64_t parentSetCount() const;

    // The part of calculateScores that enumerates the sets of numbers
    // [from, to) (the empty set is number 0, then the sets of each size in
    // increasing order of their words), without a time limit: appends the
    // sets calculateScores would store to `sets`; the part that starts the
    // enumeration prints its lines. Only for a scoring
    // function that scores a set without the scores of its subsets: the
    // score map it is handed stays empty. Parts of one variable may run in
    // several calculators at once; each leaves highestCompletedLayer as the
    // whole enumeration does.
    void calculateScores(int variable, std::uint64_t from, std::uint64_t to,
                         std::vector<ScoredParentSet> &sets);

    // The timer's completion handler: raises the stop flag.
    void timeout(const boost::system::error_code &error);

    // Removes every set that has a kept subset of a completed size scoring
    // at least as well (within 2^-22).
    void prune(ScoreMap &cache);

    // The same for sets given as words, which are left in pss order.
    void prune(std::vector<ScoredParentSet> &sets) const;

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
