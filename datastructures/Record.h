#ifndef BNSL_DATASTRUCTURES_RECORD_H
#define BNSL_DATASTRUCTURES_RECORD_H

#include <cstddef>
#include <string>
#include <vector>

namespace datastructures {

// The field texts of one line of a data file, in column order.
class Record {
public:
    Record() {}

    // Trims `line` in place at both ends and splits it at every `delimiter`,
    // keeping empty fields.
    Record(std::string &line, const char &delimiter);
    // The same for the text [begin, end), which is left as it is.
    Record(const char *begin, const char *end, char delimiter);

    // [begin, end) trimmed at both ends of white space (by the global
    // locale), as Records are.
    static void trim(const char *&begin, const char *&end);

    std::size_t size() const { return fields.size(); }
    std::string &operator[](std::size_t i) { return fields[i]; }
    const std::string &operator[](std::size_t i) const { return fields[i]; }
    void push_back(const std::string &field) { fields.push_back(field); }

    std::vector<std::string> fields;
};

} // namespace datastructures

#endif
