#ifndef BNSL_SEARCH_LAYEREDPROGRAM_H
#define BNSL_SEARCH_LAYEREDPROGRAM_H

// What the layered programs (layersearch, layersweep, rootedsweep) share
// around the engine of search/LayeredSearch.h: the command line, the start of
// a search (banner, score cache, calculators, heuristic, timers, private work
// directory), its usual configuration and its end, and the whole search of
// the two sweeps.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "bestscorecalculators/BestScoreCreator.h"
#include "heuristics/Heuristic.h"
#include "search/LayeredSearch.h"
#include "search/program/Conventions.h"

namespace layered {

// The option values of a layered program's command line.
struct CommandLine {
    std::string scoreFile;
    // Required and read by nothing.
    std::string dataname;
    std::string netFile;
    // "null" until the command line stores the option's value ("" by
    // default).
    std::string timeFile = "null";
    // Lower-cased once the command line is read.
    std::string bestScoreCalculator;
    std::string heuristicType;
    std::string heuristicArgument;
    std::string maxNodesString;
    // maxNodesString read as a number (conventions::parseNodeLimit).
    int maxNodes = 0;
    // The option's value; the search may replace it.
    float upperBound = 0;
    // Read by nothing.
    int runningTime = 0;
};

// The body of a layered program's main (run it inside conventions::runMain).
// Declares the caption and the options: "scoreFile", then "hFile" (stored in
// the global h_file) when `withHFile`, then "dataname", each the next
// positional argument, then the options every layered program shares, from
// "upperBound" to "help". Help, or no argument: prints the option description
// and returns 0. Otherwise clears `outOfTime`, lower-cases
// bestScoreCalculator, reads maxNodes, makes a deadline timer on `io` that is
// never armed (the running-time option has no effect), runs `body` and
// returns 0.
int programMain(int argc, char **argv, CommandLine &commandLine, bool withHFile, bool &outOfTime,
                boost::asio::io_context &io, const std::function<void()> &body);

// The start of one layered search. The constructor starts the total timer,
// prints the banner and the command line's settings, reads the score cache
// into the global cache (setting variableCount and refusing 0 or more than
// 255 variables, and files no search of the program can complete), builds
// one calculator per variable and the heuristic, reporting the phase timer
// as it goes, and makes the private work directory.
// The object owns the calculators, the heuristic and the directory until it
// goes away.
class ProgramStart {
public:
    // workPrefix: prefix of the private work directory's name (the
    // program's name). stopAfterHeuristic: true: the phase timer is stopped
    // before it reports the heuristic's construction (the search restarts
    // it); false: it keeps running into the greedy phase. classFirst: every
    // order starts with the class, which then needs a stored empty parent
    // set. Every layered program counts NCP: a score file whose parameter
    // counts go beyond single precision is refused.
    ProgramStart(const CommandLine &commandLine, const std::string &workPrefix, bool stopAfterHeuristic,
                 bool classFirst);
    ~ProgramStart();
    ProgramStart(const ProgramStart &) = delete;
    ProgramStart &operator=(const ProgramStart &) = delete;

    // Started before the banner; the program stops it for the time line.
    boost::timer::cpu_timer &totalTimer() { return total; }
    // Reports each phase; the engine restarts, reports and stops it.
    boost::timer::auto_cpu_timer &phaseTimer() { return phase; }
    const std::vector<bestscorecalculators::BestScoreCalculator *> &calculators() const {
        return calculatorList.list;
    }
    heuristics::Heuristic &heuristic() { return *builtHeuristic; }
    const std::string &workDirectory() const { return work->path(); }

private:
    // A phase timer that stays silent when an error unwinds past it, so that
    // nothing is reported after the error.
    struct PhaseTimer : boost::timer::auto_cpu_timer {
        PhaseTimer() : boost::timer::auto_cpu_timer(6) {}
        ~PhaseTimer() {
            if (std::uncaught_exceptions() > 0) {
                stop();
            }
        }
    };
    boost::timer::cpu_timer total;
    PhaseTimer phase;
    bestscorecalculators::CalculatorList calculatorList;
    std::unique_ptr<heuristics::Heuristic> builtHeuristic;
    std::unique_ptr<conventions::WorkDirectory> work;
};

// What every layered program's search starts from: the calculators, the
// work directory and the phase timer of `start`, the NCP step cost, and the
// command line's bound and node limit. The start set, the candidates, the
// estimate and the greedy bound are left to the program.
LayeredSearchConfig programConfig(ProgramStart &start, const CommandLine &commandLine);

// The end of a layered program's search: the layer summary, the total timer
// stopped and reported (printed and appended to the time file), then the
// result (LayeredSearch::finish with the net file). Returns whether a
// complete network was found.
bool finishSearch(LayeredSearch &search, ProgramStart &start, const CommandLine &commandLine);

// The whole search of a sweep program and its output: the unbounded search,
// with no greedy bound and no pruning (an upper bound of 0 or less becomes
// FLT_MAX), the NCP step cost, and no use for the heuristic's estimate: it
// is asked for the start set and for every new set only when its calls have
// effects (the optimal dynamic database writes files and runs the solver on
// each). fromClass: from the set holding the class, features only; otherwise
// from the empty set, the class placed like any other variable. Stores the
// per-layer counts and the reconstructed parent sets; throws when no complete
// network exists (except from the class alone, where there is nothing to
// place).
void sweep(CommandLine &commandLine, const std::string &workPrefix, bool fromClass,
           std::vector<int> &nodesExpanded, std::vector<varset> &optimalParents);

// The body of a sweep program's main (run it inside conventions::runMain):
// programMain without an h file, then sweep. `program` names the private
// work directory.
int sweepMain(int argc, char **argv, const std::string &program, bool fromClass);

// The error of a search that reached no complete network: no order gives
// every variable of the score file a stored parent set among the variables
// placed before it.
[[noreturn]] void throwNoCompleteNetwork(const std::string &scoreFile);

} // namespace layered

#endif
