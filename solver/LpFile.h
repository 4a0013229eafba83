#ifndef BNSL_SOLVER_LPFILE_H
#define BNSL_SOLVER_LPFILE_H

// The integer programs of the solver stand-in, read from LP text files (a
// subset of the CPLEX LP format: Maximize or Minimize, Subject to, Binary,
// End; a backslash starts a comment).

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lp {

struct Term {
    double coefficient;
    std::string variable;
};

struct Row {
    std::vector<Term> terms;
    std::string relation; // "=", "<=" or ">="
    double rhs;
};

struct Program {
    bool maximize = true;
    std::vector<Term> objective;
    double objectiveConstant = 0;
    std::vector<Row> rows;
    std::set<std::string> binaries;
    // Columns in the order of their first appearance.
    std::vector<std::string> columns;
    std::map<std::string, int> columnIndex;

    int column(const std::string &name) {
        auto found = columnIndex.find(name);
        if (found != columnIndex.end()) {
            return found->second;
        }
        int index = static_cast<int>(columns.size()) + 1; // GLPK counts from 1
        columns.push_back(name);
        columnIndex[name] = index;
        return index;
    }
};

// Reads the LP file `file`. Throws a runtime error naming the file when it
// cannot be opened or read, and "Invalid LP file: '<file>', line <n>: ..." for
// text outside the subset.
Program readProgram(const std::string &file);
// The same from a stream holding the file's text; `file` names it in the
// errors.
Program readProgram(std::istream &in, const std::string &file);

} // namespace lp

#endif
