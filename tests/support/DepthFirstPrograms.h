#ifndef BNSL_TESTS_SUPPORT_DEPTHFIRSTPROGRAMS_H
#define BNSL_TESTS_SUPPORT_DEPTHFIRSTPROGRAMS_H

// Running the depth-first programs (depthsearch and its variants, and the
// two-objective programs, whose first stage is depth-first) on small problems
// and reading back what they print and write: shared fixtures, the parsed
// outcome of a run and the checks every such run must pass.

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/SearchChecker.h"
#include "support/TestSupport.h"

namespace testsupport {

// Three variables whose search needs a second iteration: the goal, pushed at
// NCP 10, is reached again at 6 and repaired; the incumbent 6 comes from an
// inner node's exact estimate. With h file "2,3,-1".
extern const char *const THREE_VARIABLES;
// Four variables where the bound drops a child (h file "2,3,5,-1"). F0 takes
// {F1, C} (cheapest), {C} or {}; F1 {C}, {F0} or {}; F2 {C}, {F0, F1} or {}.
// Least total cost 5 (F0 <- F1, C; F1 <- C; F2 <- C, NCP 12); least NCP 8,
// reached by several orders, the cheapest of them at cost 6.
extern const char *const FOUR_VARIABLES;
// Every order costs NCP 2 (B always takes the class); with h file "0,2,1,-1"
// one child reaches the incumbent exactly and is dropped.
extern const char *const TIED_VARIABLES;

std::string bitString(const Set &set);

// A random h line: each feature left out (-1) or given a small number of
// values (0 and 1 included, which make terms of -r_C and 0). Such an estimate
// need not be a lower bound.
std::string randomHLine(std::uint32_t seed, int n);

// A row of a table of random problems: n variables, the seeds firstSeed to
// firstSeed + seeds - 1, and whether every variable stores the empty set.
struct RandomProblems {
    const char *name;
    int n;
    std::uint32_t firstSeed;
    std::uint32_t seeds;
    bool emptySetAlways;
};
// Every order starts with the class, which can take only its empty parent set
// there: `p` with that set stored for the class (at cost 1) when it lacks it.
ScoreProblem withClassEmptySet(ScoreProblem p);

// Prints the row's name (and so names its tests, with
// ::testing::PrintToStringParamName).
void PrintTo(const RandomProblems &c, std::ostream *os);
// The problem of one seed of a row (fixtureOptionsFor with the row's
// emptySetAlways; the class always stores its empty set).
ScoreProblem problemOf(const RandomProblems &c, std::uint32_t seed);

// One run of a depth-first program, with the results read back.
struct DepthFirstRun {
    RunResult run;
    std::vector<std::string> files; // the directory's files after the run
    std::string netFile;        // content of the net file ("" when none)
    std::string timeFile;       // content of the time file
    bool netFileWritten = false;
    double lastSolution = std::numeric_limits<double>::quiet_NaN(); // value of the last "New solution: " line
    int iterations = 0;         // "Beginning search iteration: " lines
    int prunes = 0;             // "branch and bound" lines
    int boundLines = 0;         // lines that start with "branch and bound" (ncpfirst's carry a set)
    double cost = std::numeric_limits<double>::quiet_NaN();    // value of the last "cost: " line
    double found = std::numeric_limits<double>::quiet_NaN();   // value of the last "Found solution: " line
    std::vector<Set> parents;   // the last "<parentLabel>%d parents = " line of each variable
    int networks = 0;           // "learned network" lines
    std::vector<std::string> matrix; // the n lines after the last "learned network"
};

// Reads a finished run back: the files of `dir`, among them "net.csv" and
// "time.txt", and the standard output, whose parent lines start with
// `parentLabel`.
DepthFirstRun readDepthFirstRun(const RunResult &run, const TempDir &dir, int n,
                                const std::string &parentLabel = "variable_");

// Runs `program` on a pss text and an h line in a fresh directory with
// "-n net.csv -t time.txt".
DepthFirstRun runDepthFirst(const std::string &program, const std::string &pss, const std::string &hLine,
                            int n, const std::string &parentLabel = "variable_");

// A run whose whole output is compared: `program` on a pss text and an h line,
// written to "scores.pss" and "h.txt" in `dir`, with the command line
// "scores.pss h.txt data -t time.txt".
struct GoldenRun {
    RunResult run;
    std::string out;      // standard output, timer lines masked
    std::string timeFile; // the time file, timer lines masked
};
GoldenRun runGolden(const std::string &program, const TempDir &dir, const std::string &pss,
                    const std::string &hLine);

// A run that found no network: status 1 and the error's text.
void expectNoCompleteNetwork(const DepthFirstRun &o, const std::string &label);

// The printed matrix, the net file and the parent lines describe one network
// of n variables, in which the class takes no parents, and the time file ends
// with the count `prunes`. Call it within ASSERT_NO_FATAL_FAILURE: a matrix
// or a net file of the wrong size ends the check.
void expectOneNetwork(const DepthFirstRun &o, int n, int prunes, const std::string &label);

// The command lines that print the option description and read nothing: no
// argument, the help switch, and the help switch after names of files that
// do not exist.
extern const std::vector<std::vector<std::string> > HELP_COMMAND_LINES;

// A run that printed a depth-first program's option description: status 0
// and the caption first, naming the program.
void expectDepthFirstHelp(const RunResult &r, const std::string &program);

// A depth-first program's run: status 0, one network (expectOneNetwork with
// the "branch and bound" lines), its NCP the last incumbent the search
// reported, and its cost line the network's cost.
void expectConsistentNetwork(const ScoreProblem &p, const DepthFirstRun &o, const std::string &label);

} // namespace testsupport

#endif
