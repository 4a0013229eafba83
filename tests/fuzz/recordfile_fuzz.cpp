// Fuzz target: the data-file reader, with and without a header line.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "datastructures/RecordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    for (bool hasHeader : {false, true}) {
        fuzzsupport::refusalsOnly([&] {
            std::istringstream in(fuzzsupport::text(data, size));
            datastructures::RecordFile file("fuzz.csv", ',', hasHeader);
            file.read(in);
        });
    }
    return 0;
}
