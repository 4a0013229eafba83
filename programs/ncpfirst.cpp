// ncpfirst: learns, among the orders of least NCP, the network of best total
// score: a depth-first stage on NCP, then a layered stage over its optimal
// transitions.

#include "search/TwoObjective.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() { return twoobjective::programMain(argc, argv, twoobjective::NCPFIRST); });
}
