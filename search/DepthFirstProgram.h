#ifndef BNSL_SEARCH_DEPTHFIRSTPROGRAM_H
#define BNSL_SEARCH_DEPTHFIRSTPROGRAM_H

// What the depth-first programs (depthsearch, depthsnap, depthquiet,
// depthnobound, and the first stage of the two-objective programs) share
// around the search of search/DepthFirstSearch.h: the command line, the
// depth-first stage from its banner to "Nodes expanded", the network of a
// removal order, the printed result, and the body of their main.

#include <functional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include "search/DepthFirstSearch.h"

namespace depthfirst {

// The network of a removal order: walks from the class upward, printing
// "leaf = %d", "BestParents: " and "remainingVariables: " for every step, and
// returns each variable's parent set and the sum of the chosen sets' costs.
struct LearnedNetwork {
    std::vector<varset> parents;
    float cost;
};
LearnedNetwork reconstruct(const std::vector<std::uint8_t> &order);

// The depth-first stage of a driver, from its banner to "Nodes expanded".
void searchStage(const std::string &scoreFile, const std::string &netFile,
                 const SearchPolicy &policy);

// The rest of the single-stage driver: rebuilds the network of the incumbent,
// prints it with its cost, the run's time line and the matrix, and writes the
// net file. Without an incumbent (and more than one variable) no complete
// network exists: a runtime error naming the score file.
void printResult(const std::string &scoreFile, const std::string &netFile,
                 const std::string &timeFile, const boost::timer::cpu_timer &runTimer);

// The single-stage driver: searchStage, then printResult, timed from entry.
void dfs(const std::string &scoreFile, const std::string &netFile, const std::string &timeFile,
         const SearchPolicy &policy);

// The command line every depth-first program shares.
struct CommandLine {
    std::string scoreFile;
    std::string dataname;
    std::string netFile;
    std::string timeFile;
    int runningTime = 0;
};

// Declares the shared options (hFile is stored in the global h_file), with
// `extraOptions` declared after "timeFile" and before "help", and parses the
// command line. Returns true when the option description was printed.
bool parseCommandLine(int argc, char **argv, CommandLine &commandLine,
                      const std::function<void(boost::program_options::options_description &)>
                          &extraOptions = nullptr);

// Unless the time file is "null" (or empty): appends "num_prune: " and the
// count.
void appendPruneCount(const std::string &timeFile);

// The search of a depth-first program and its output, from the command line
// read.
typedef std::function<void(const CommandLine &commandLine)> SearchStages;

// The body of a depth-first program's main (run it inside
// conventions::runMain): the command line into `commandLine`, the h file, the
// search `stages`, the prune count; then `closingLine` and a newline on
// standard output when it is not empty. Returns 0.
int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchStages &stages,
                   const std::string &closingLine = "",
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions = nullptr);

// The same for a single-stage program: its search is dfs with the policy.
int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchPolicy &policy,
                   const std::string &closingLine = "",
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions = nullptr);

} // namespace depthfirst

#endif
