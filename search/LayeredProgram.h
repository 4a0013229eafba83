#ifndef BNSL_SEARCH_LAYEREDPROGRAM_H
#define BNSL_SEARCH_LAYEREDPROGRAM_H

// What the layered programs (layersearch, layersweep, rootedsweep) share
// around the engine of search/LayeredSearch.h: the options that follow their
// positional file names, and the start of a search (banner, score cache,
// calculators, heuristic, timers, private work directory).

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include "bestscorecalculators/BestScoreCalculator.h"
#include "heuristics/Heuristic.h"
#include "search/LayeredSearch.h"
#include "search/program/Conventions.h"

namespace layered {

// Declares the options every layered program has after its positional file
// names, from "upperBound" to "help", each stored in the given variable.
void addSearchOptions(boost::program_options::options_description &description, float &upperBound,
                      std::string &bestScore, std::string &maxNodes, std::string &heuristic,
                      std::string &argument, int &runningTime, std::string &netFile,
                      std::string &timeFile);

// The settings a layered program prints in its banner and hands to the
// factories.
struct ProgramSettings {
    // Prefix of the private work directory's name (the program's name).
    std::string workPrefix;
    std::string scoreFile;
    std::string netFile;
    float upperBound = 0;
    int maxNodes = 0;
    std::string bestScoreCalculator;
    std::string heuristicType;
    std::string heuristicArgument;
    // true: the phase timer is stopped before it reports the heuristic's
    // construction (the search restarts it); false: it keeps running into
    // the greedy phase.
    bool stopAfterHeuristic = false;
};

// The start of one layered search. The constructor starts the total timer,
// prints the banner and the settings, reads the score cache into the global
// cache (setting variableCount and refusing 0 or more than 255 variables),
// builds one calculator per variable and the heuristic, reporting the phase
// timer as it goes, and makes the private work directory. The object owns
// the calculators, the heuristic and the directory until it goes away.
class ProgramStart {
public:
    explicit ProgramStart(const ProgramSettings &settings);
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
    // The calculators, released through their interface.
    struct Calculators {
        std::vector<bestscorecalculators::BestScoreCalculator *> list;
        Calculators() = default;
        Calculators(const Calculators &) = delete;
        Calculators &operator=(const Calculators &) = delete;
        ~Calculators();
    };

    boost::timer::cpu_timer total;
    PhaseTimer phase;
    Calculators calculatorList;
    std::unique_ptr<heuristics::Heuristic> builtHeuristic;
    std::unique_ptr<conventions::WorkDirectory> work;
};

// The unbounded search of the sweeps: no greedy bound and no pruning, the
// NCP step cost, and the heuristic's estimate asked for the start set and for
// every new set (some heuristics write files or run the solver on each call)
// and only stored in the node. fromClass: from the set holding the class,
// features only; otherwise from the empty set, the class placed like any
// other variable.
LayeredSearchConfig sweepConfig(ProgramStart &start, bool fromClass, int maxNodes, float upperBound);

// The error of a search that reached no complete network: no order gives
// every variable of the score file a stored parent set among the variables
// placed before it.
[[noreturn]] void throwNoCompleteNetwork(const std::string &scoreFile);

} // namespace layered

#endif
