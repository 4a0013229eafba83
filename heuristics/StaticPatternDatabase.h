#ifndef BNSL_HEURISTICS_STATICPATTERNDATABASE_H
#define BNSL_HEURISTICS_STATICPATTERNDATABASE_H

#include <vector>

#include <boost/dynamic_bitset.hpp>
#include <boost/unordered_map.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"

namespace heuristics {

// An additive heuristic over disjoint patterns: for every pattern a table
// holds, for each subset K of the pattern, the least cost of placing K's
// variables after all other variables. A lookup adds the tables' values for
// the part of each pattern still to be placed.
class StaticPatternDatabase : public Heuristic {
public:
    // Patterns are drawn from `scc`; `ancestors` are always available as
    // parents and never part of a table key. Both sets have n bits.
    StaticPatternDatabase(int n, int patternDatabaseCount, bool random, varset &ancestors,
                          varset &scc);
    // No ancestors, every variable to be covered.
    StaticPatternDatabase(int n, int patternDatabaseCount, bool random);
    // Empty; to be filled by the explicit-pattern initialize.
    StaticPatternDatabase();
    ~StaticPatternDatabase() override;

    float h(const varset &U, bool &complete) override;

    // Splits `scc` into patternDatabaseCount patterns (consecutive or drawn
    // with rand()) and builds their tables. Of the empty patterns that a
    // count beyond the variables of `scc` gives, only the first is built.
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) override;

    // Builds the tables of the given patterns, unchanged.
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                    std::vector<varset> patterns, varset &ancestors, varset &scc);

    // The entries of all tables, the empty patterns not built counted with
    // their one entry each; at most INT_MAX.
    int size() override;
    void print() override;
    void printStatistics() override;

    // Fills one table by a breadth-first walk that removes the pattern's
    // variables one at a time from `start`.
    void createPatternDatabase(const varset &start, const varset &pattern, int size,
                               std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                               boost::unordered_map<varset, float> &table);

    // One step of that walk from (remaining, g): every pattern variable still
    // in `remaining` is removed in turn; `remaining` gains the ancestors.
    void expand(varset &remaining, float g, const varset &pattern,
                std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                boost::unordered_map<varset, float> &nextLayer);

    int patternDatabaseCount = 0;
    int variableCount = 0;
    bool random = false;
    varset ancestors;
    varset scc;
    // The patterns built and their tables (element i for pattern i); fewer
    // than patternDatabaseCount when the rest would be empty.
    std::vector<varset> patterns;
    std::vector<boost::unordered_map<varset, float> > patternDatabases;

    // Patterns of this many variables or more are refused: their tables
    // (2^size entries) could not be reserved.
    static const int maxPatternSize = 30;

private:
    // The tables of patterns of at most this many variables are also held as
    // arrays indexed by the pattern's variables still to place.
    static const std::size_t maxIndexedPattern = 20;

    // A pattern's table as an array: entry k holds the table's value for the
    // key whose m-th member (in ascending order) is in it exactly when bit m
    // of k is set; `held` marks the keys the table holds. `outside`: the
    // variables outside the pattern.
    struct Index {
        bool indexed = false;
        std::vector<int> members;
        std::vector<float> values;
        std::vector<char> held;
        varset outside;
    };
    std::vector<Index> indexes;
    // Work space of lookup.
    varset lookupKey;

    // Builds the arrays from the tables (at the first lookup: the tables are
    // complete by then and do not change afterwards, except through lookup).
    void indexTables();
    // The table value of pattern i for the placed set U (n bits), as
    // patternDatabases[i][pattern & ~U] gives it.
    float lookup(std::size_t i, const varset &U);
};

} // namespace heuristics

#endif
