// depthsearch: learns the network of least NCP from a pss file and an h file
// by depth-first branch and bound with repeated search iterations.

#include "search/DepthFirstProgram.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() {
        depthfirst::CommandLine commandLine;
        const SearchPolicy policy;
        return depthfirst::depthFirstMain(argc, argv, commandLine, policy);
    });
}
