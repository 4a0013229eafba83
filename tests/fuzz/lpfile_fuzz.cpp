// Fuzz target: the LP-file reader of the solver stand-in.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "solver/LpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size));
        lp::readProgram(in, "fuzz.lp");
    });
    return 0;
}
