#ifndef BNSL_TESTS_SUPPORT_DEPTHFIRSTPROGRAMS_H
#define BNSL_TESTS_SUPPORT_DEPTHFIRSTPROGRAMS_H

// Running the depth-first programs (depthsearch and its variants) on small
// problems and reading back what they print and write: shared fixtures, the
// parsed outcome of a run and the checks every such run must pass.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/SearchChecker.h"
#include "support/TestSupport.h"

namespace testsupport {

// A timer line of Boost's default format with its numbers masked (maskTimes).
extern const char *const TIMER_LINE;

// Three variables whose search needs a second iteration: the goal, pushed at
// NCP 10, is reached again at 6 and repaired; the incumbent 6 comes from an
// inner node's exact estimate. With h file "2,3,-1".
extern const char *const THREE_VARIABLES;
// Four variables where the bound drops a child (h file "2,3,5,-1").
extern const char *const FOUR_VARIABLES;
// Every order costs NCP 2 (B always takes the class); with h file "0,2,1,-1"
// one child reaches the incumbent exactly and is dropped.
extern const char *const TIED_VARIABLES;

std::vector<std::string> splitLines(const std::string &text);
std::string bitString(const Set &set);
bool startsWith(const std::string &line, const std::string &prefix);

// An h line of n entries -1.
std::string allMinusOne(int n);
// A random h line: each feature left out (-1) or given a small number of
// values (0 and 1 included, which make terms of -r_C and 0). Such an estimate
// need not be a lower bound.
std::string randomHLine(std::uint32_t seed, int n);
// Random fixture options that vary with the seed.
FixtureOptions fixtureOptionsFor(std::uint32_t seed, int n);

// One run of a depth-first program, with the results read back.
struct DepthFirstRun {
    RunResult run;
    std::string netFile;        // content of the net file ("" when none)
    std::string timeFile;       // content of the time file
    bool netFileWritten = false;
    double lastSolution = std::numeric_limits<double>::quiet_NaN(); // value of the last "New solution: " line
    int iterations = 0;         // "Beginning search iteration: " lines
    int prunes = 0;             // "branch and bound" lines
    double cost = std::numeric_limits<double>::quiet_NaN();    // value of the last "cost: " line
    std::vector<Set> parents;   // the last "variable_%d parents = " line of each variable
    std::vector<std::string> matrix; // the n lines after the last "learned network"
};

// Reads a finished run back: the files "net.csv" and "time.txt" of `dir` and
// the standard output.
DepthFirstRun readDepthFirstRun(const RunResult &run, const TempDir &dir, int n);

// Runs `program` on a pss text and an h line in a fresh directory with
// "-n net.csv -t time.txt".
DepthFirstRun runDepthFirst(const std::string &program, const std::string &pss, const std::string &hLine,
                            int n);

// The printed network, its matrix, its net file and its cost line tell the
// same story, its NCP is the last incumbent the search reported, and the time
// file ends with the count of "branch and bound" lines.
void expectConsistentNetwork(const ScoreProblem &p, const DepthFirstRun &o, const std::string &label);

} // namespace testsupport

#endif
