// rootedsweep: learns, from a pss file, the network of least NCP over the
// orders that start with the class. The layered search starts from the set
// holding the class, adds features and drops nothing; the pattern-database
// heuristic steers nothing (it is asked only where its calls have effects).
// Layers live in files of a private work directory.

#include <boost/timer/timer.hpp>

#include "search/LayeredProgram.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    // From the class; features only. With the class alone there is nothing to
    // place and no goal: the message is the whole answer.
    return conventions::runMain([&]() { return layered::sweepMain(argc, argv, "rootedsweep", true); });
}
