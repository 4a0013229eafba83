#ifndef BNSL_HEURISTICS_FILEPATTERNDATABASE_H
#define BNSL_HEURISTICS_FILEPATTERNDATABASE_H

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/DynamicPatternDatabase.h"
#include "heuristics/Heuristic.h"
#include "heuristics/StaticPatternDatabase.h"

namespace heuristics {

// Pattern databases composed from a text file, one component per line:
//   s;0,1,2;3,4   a static database with the patterns {0,1,2} and {3,4}
//   d;2           a greedy dynamic database of patterns up to 2 variables
// Empty lines and lines starting with '#' are skipped, and so is a byte-order
// mark at the very start of the file. The estimate is the largest of the
// components' estimates.
class FilePatternDatabase : public Heuristic {
public:
    FilePatternDatabase(int n, std::string fileName, varset &ancestors, varset &scc);
    FilePatternDatabase(const FilePatternDatabase &) = delete;
    FilePatternDatabase &operator=(const FilePatternDatabase &) = delete;

    float h(const varset &U, bool &complete) override;
    // Reads the file and builds the components.
    void initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) override;
    // Builds the components from a stream holding the file's text (fileName names it in
    // the errors).
    void readComponents(std::istream &in, std::vector<bestscorecalculators::BestScoreCalculator *> &spgs);
    int size() override;
    void print() override;
    void printStatistics() override;

    // The components of an "s" line and of a "d" line (the line split at ';').
    StaticPatternDatabase *getStaticPatternDatabase(
        std::vector<std::string> &fields, std::vector<bestscorecalculators::BestScoreCalculator *> &spgs);
    DynamicPatternDatabase *getDynamicPatternDatabase(
        std::vector<std::string> &fields, std::vector<bestscorecalculators::BestScoreCalculator *> &spgs);

    // How many lookups each component won.
    std::vector<int> uses;
    std::vector<std::unique_ptr<Heuristic> > components;
    varset ancestors;
    varset scc;
    int variableCount;
    std::string fileName;
};

} // namespace heuristics

#endif
