// depthsnap: depthsearch that records every improvement of the incumbent. At
// each new incumbent it prints that incumbent's network, writes it to a
// snapshot file of its own (the net file's name followed by the snapshot
// number 0, 1, 2, ...) and appends the elapsed time and the new value to the
// timeline file.

#include <cstdio>
#include <string>

#include "search/DepthFirstProgram.h"
#include "search/program/Conventions.h"

namespace {

// The timeline file's name; "null" (or empty) means no timeline.
std::string timeFile_x = "null";
// Number of the next snapshot file.
int constcount = 0;

// Prints the network of the incumbent just recorded and writes its snapshot
// file. The network is rebuilt from the removal order that realises the
// incumbent, so its NCP is the incumbent's value. Without a net-file name no
// snapshot file is written.
void construct(const std::string &netFile) {
    depthfirst::LearnedNetwork network = depthfirst::reconstruct(depthfirst::incumbentOrder);
    conventions::printParentSets(network.parents);
    printf("cost: %f\n", network.cost);
    conventions::printLearnedNetwork(network.parents, false);
    const int k = constcount;
    constcount += 1;
    if (!netFile.empty()) {
        conventions::writeNetFile(netFile + std::to_string(k), network.parents);
    }
}

// The timeline entry of a new incumbent: the times elapsed since the program
// started, then "new solution: " with the value.
void appendTimeline(float value) {
    char line[128];
    snprintf(line, sizeof line, "new solution: %f\n", static_cast<double>(value));
    conventions::appendToTimeFile(timeFile_x, conventions::timerText(depthfirst::act) + line);
}

} // namespace

int main(int argc, char **argv) {
    return conventions::runMain([&]() {
        namespace po = boost::program_options;
        depthfirst::CommandLine commandLine;
        SearchPolicy policy;
        policy.hExactTrace = false;
        policy.onIncumbent = [&commandLine](float value) {
            construct(commandLine.netFile);
            appendTimeline(value);
        };
        return depthfirst::depthFirstMain(
            argc, argv, commandLine, policy, "", [](po::options_description &description) {
                description.add_options()("timeFile_x,x",
                                          po::value<std::string>(&timeFile_x)->default_value(""),
                                          conventions::timeFileHelp);
                // The snapshots are named after the net file; they are checked
                // with the other files before the search.
                conventions::declareNumberedOutputs("netFile", "snapshot file");
            });
    });
}
