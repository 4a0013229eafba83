// Fuzz target: the binary score-file reader of the score cache.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "scoring/ScoreCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size), std::ios::in | std::ios::binary);
        scoring::ScoreCache cache;
        cache.readBremwickBinary(in, "fuzz.bin");
    });
    return 0;
}
