// topscore: learns the network of best total score (least total cost of the
// features' parent sets) over the orders that start with the class, by
// depth-first branch and bound.

#include "search/TwoObjective.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() { return twoobjective::programMain(argc, argv, twoobjective::TOPSCORE); });
}
