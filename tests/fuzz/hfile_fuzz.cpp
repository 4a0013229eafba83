// Fuzz target: the h-file reader.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "search/NCP.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    // The reader's input is named by this global; it is set again for each input.
    h_file = "fuzz.h";
    mi_naive_bayes.clear();
    fuzzsupport::refusalsOnly([&] {
        std::istringstream in(fuzzsupport::text(data, size));
        MI_select(in);
    });
    // Shrinking frees the capacity as well, so nothing from this input is carried into the next
    // run's budget.
    mi_naive_bayes.clear();
    mi_naive_bayes.shrink_to_fit();
    return 0;
}
