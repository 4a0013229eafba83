// depthnobound: depthsearch without the bound test. No child is dropped
// against the incumbent, so the least NCP is found whatever the h file's
// estimate; fewer trace lines, and the output closes with "noh".

#include "search/DepthFirstProgram.h"
#include "search/program/Conventions.h"

int main(int argc, char **argv) {
    return conventions::runMain([&]() {
        depthfirst::CommandLine commandLine;
        SearchPolicy policy;
        policy.bound = false;
        policy.hExactTrace = false;
        policy.layerTrace = false;
        return depthfirst::depthFirstMain(argc, argv, commandLine, policy, "noh");
    });
}
