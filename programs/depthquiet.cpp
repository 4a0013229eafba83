// depthquiet: depthsearch with fewer trace lines (no "layer: " and no
// "U.getHExact: " lines); it closes its output with "BN".

#include "search/DepthFirstProgram.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() {
        depthfirst::CommandLine commandLine;
        SearchPolicy policy;
        policy.hExactTrace = false;
        policy.layerTrace = false;
        return depthfirst::depthFirstMain(argc, argv, commandLine, policy, "BN");
    });
}
