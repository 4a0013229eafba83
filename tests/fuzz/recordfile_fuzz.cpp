// Fuzz target: the data-file reader, with and without a header line, in both
// of its forms: records of field texts (read) and the file's text with the
// records' places in it (readText, as scorecalc reads). Both must refuse the
// same inputs with the same message, and otherwise give the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "datastructures/RecordFile.h"

namespace {

// The outcome of one reading: the refusal's message, or every record's fields.
struct Outcome {
    std::string refusal;
    std::vector<std::vector<std::string> > records;
};

Outcome readAs(const std::string &text, bool hasHeader, bool asText) {
    Outcome outcome;
    std::istringstream in(text);
    datastructures::RecordFile file("fuzz.csv", ',', hasHeader);
    try {
        if (asText) {
            file.readText(in, 1);
        } else {
            file.read(in);
        }
    } catch (const std::runtime_error &e) {
        outcome.refusal = e.what();
        return outcome;
    }
    for (std::size_t r = 0; r < static_cast<std::size_t>(file.size()); r++) {
        std::vector<std::string> fields;
        if (asText) {
            file.forFields(r, [&](std::size_t, std::string_view field) {
                fields.emplace_back(field);
                return true;
            });
        } else {
            fields = file.getRecords()[r].fields;
        }
        outcome.records.push_back(fields);
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzsupport::MemoryBudget budget(size);
    const std::string text = fuzzsupport::text(data, size);
    for (bool hasHeader : {false, true}) {
        const Outcome records = readAs(text, hasHeader, false);
        const Outcome lines = readAs(text, hasHeader, true);
        if (records.refusal != lines.refusal || records.records != lines.records) {
            std::fprintf(stderr, "the two forms differ (header: %d): '%s' against '%s'\n", hasHeader ? 1 : 0,
                         records.refusal.c_str(), lines.refusal.c_str());
            std::abort();
        }
    }
    return 0;
}
