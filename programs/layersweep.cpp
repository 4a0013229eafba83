// layersweep: learns, from a pss file, the network of least NCP over the
// orders of all variables, the class included. The layered search starts from
// the empty set, may add any variable at every step and drops nothing; the
// pattern-database heuristic steers nothing (it is asked only where its calls
// have effects). Layers live in files of a private work directory.

#include <boost/timer/timer.hpp>

#include "search/LayeredProgram.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    // Reports the run's time when main returns, also after the help output.
    boost::timer::auto_cpu_timer runTimer(6);
    // From the empty set; the class is placed like any other variable.
    return conventions::runMain([&]() { return layered::sweepMain(argc, argv, "layersweep", false); });
}
