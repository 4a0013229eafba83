#ifndef BNSL_HEURISTICS_HEURISTIC_H
#define BNSL_HEURISTICS_HEURISTIC_H

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"

namespace heuristics {

// An admissible estimate of the cost still to come for a set of placed
// variables.
class Heuristic {
public:
    virtual ~Heuristic() {}

    // The estimate for the placed set U (n bits). Sets `complete` when the
    // value is known to be exact; never clears it.
    virtual float h(const varset &U, bool &complete) = 0;

    // Whether a call of h does something beyond returning its value and
    // filling the database's own tables (the optimal dynamic database writes
    // files and runs the external solver): a caller that has no use for the
    // value may skip the call only when this is false.
    virtual bool callsHaveEffects() const { return false; }

    // Builds the database from the calculators (element i for variable i).
    virtual void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) = 0;
    virtual int size() = 0;
    virtual void print() = 0;
    virtual void printStatistics() = 0;
};

// Reads a number from text the way the pattern database files are read:
// strtol in base 10 (leading white space, an optional sign, digits up to the
// first other character; 0 when no digit follows), cut to an int. (The
// factory's argument, typed on the command line, must be a whole integer.)
inline int readNumber(const std::string &text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Adds two costs. FLT_MAX stands for "no admissible parent set": any sum
// involving it, or any sum that would overflow, stays FLT_MAX instead of
// becoming infinite, so estimates remain finite and comparable.
inline float addCost(float a, float b) {
    if (a >= FLT_MAX || b >= FLT_MAX) {
        return FLT_MAX;
    }
    float sum = a + b;
    return sum > FLT_MAX ? FLT_MAX : sum;
}

} // namespace heuristics

#endif
