// Fuzz target: the pss reader of the score cache.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "scoring/ScoreCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size));
        scoring::ScoreCache cache;
        cache.read(in, "fuzz.pss");
    });
    return 0;
}
