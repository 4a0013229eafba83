#ifndef BNSL_SCORING_CONSTRAINTS_H
#define BNSL_SCORING_CONSTRAINTS_H

#include <iosfwd>
#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"

namespace scoring {

// Required and forbidden parent groups per child variable. Group i of child v
// is (groups[v][0][i], groups[v][1][i]): the parents it requires and the
// parents it forbids. A parent set of v is admitted when some group admits
// it; a child without groups admits every parent set.
class Constraints {
public:
    explicit Constraints(int n);

    int variableCount;
    std::vector<std::vector<std::vector<varset> > > groups;
};

// Reads a constraints file for the variables of `network`: per line a child
// name and groups of parent names closed by ")", a name written with a
// leading "!" being forbidden. Text from "#" on is a comment; a byte-order
// mark at the very start of the file is skipped. The caller owns the result.
//
// Throws a runtime error naming the file when it cannot be opened or read to
// its end, and
// "Error parsing constraint file.  Expecting a variable name, but found:
// '<token>'." for a name (child or parent) that is no variable's.
Constraints *parseConstraints(std::string fileName, datastructures::BayesianNetwork &network);
// The same from a stream holding the file's text; `fileName` names it in the
// errors.
Constraints *parseConstraints(std::istream &in, const std::string &fileName,
                              datastructures::BayesianNetwork &network);

} // namespace scoring

#endif
