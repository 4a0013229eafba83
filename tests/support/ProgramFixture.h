#ifndef BNSL_TESTS_SUPPORT_PROGRAMFIXTURE_H
#define BNSL_TESTS_SUPPORT_PROGRAMFIXTURE_H

// A directory holding a problem's input files, in which the search programs
// run, score files made for their limits, and the checks that the layered
// programs' command lines share.

#include <string>
#include <vector>

#include "support/SearchChecker.h"
#include "support/TestSupport.h"

namespace testsupport {

// A fresh directory holding the score file "scores.pss" and, when an h text
// is given, the h file "scores.h".
struct ProgramFixture {
    TempDir dir;
    std::string pss; // the score file's path
    std::string h;   // the h file's path ("" without one)

    explicit ProgramFixture(const std::string &pssText);
    explicit ProgramFixture(const ScoreProblem &p);
    ProgramFixture(const ScoreProblem &p, const std::string &hText);

    // Runs a program of the build in the directory (see runProgram).
    RunResult run(const std::string &program, const std::vector<std::string> &args,
                  const std::string &pathFirst = "") const;
};

// The pss text of n two-valued variables V0, V1, ... that store only the
// empty parent set.
std::string manyVariables(int n);

// Whether the class (the last variable) stores the empty parent set. The
// searches whose orders start with the class refuse a problem where it does
// not: the class can take no other set there.
bool classHasEmptyParentSet(const ScoreProblem &p);

// A run refused for that reason: status 1, the class named, no network, and
// only the inputs left (`inputs`: the directory's expected listing).
void expectClassWithoutEmptySetRefused(const ScoreProblem &p, const RunResult &r, const TempDir &dir,
                                       const std::vector<std::string> &inputs);

// A command line that ends the run with status 1.
struct CommandLineErrorCase {
    std::vector<std::string> args;
    std::string error;  // part of the message on standard error
    bool searchStarted; // the banner was printed
};

// The run ended with status 1 and a message on standard error holding the
// case's error, printed the banner exactly when the search started, and
// printed no network.
void expectCommandLineError(const RunResult &r, const CommandLineErrorCase &c);

// Output-file options, and the file the run must name on standard error ("":
// none).
struct OutputNamesCase {
    std::vector<std::string> options;
    std::string failing;
};

// A net file and a time file in a missing directory, the time file "null",
// and empty names.
extern const std::vector<OutputNamesCase> OUTPUT_NAMES_CASES;

// The run completed (its output holds `completion`) with status 0 and nothing
// on standard error, or, with a failing file, ended with status 1 naming it
// before the search started (no banner).
void expectOutputNamesHandled(const RunResult &r, const OutputNamesCase &c, const std::string &completion);

} // namespace testsupport

#endif
