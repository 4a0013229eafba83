// scorefirst: learns, among the orders of best total score, the network of
// least NCP: a depth-first stage on the total cost, then a layered stage over
// its optimal transitions.

#include "search/TwoObjective.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() { return twoobjective::programMain(argc, argv, twoobjective::SCOREFIRST); });
}
