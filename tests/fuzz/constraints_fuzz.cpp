// Fuzz target: the constraints-file reader, for a network of the variables
// A, B, C, D and Class.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

#include "FuzzSupport.h"
#include "datastructures/BayesianNetwork.h"
#include "scoring/Constraints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static datastructures::BayesianNetwork *network = [] {
        datastructures::BayesianNetwork *net = new datastructures::BayesianNetwork();
        for (const char *name : {"A", "B", "C", "D", "Class"}) {
            net->addVariable(name);
        }
        return net;
    }();
    fuzzsupport::MemoryBudget budget(size);
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size));
        std::unique_ptr<scoring::Constraints> constraints(
            scoring::parseConstraints(in, "fuzz.constraints", *network));
    });
    return 0;
}
