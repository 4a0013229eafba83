#include "datastructures/Record.h"

#include <cstring>
#include <locale>

namespace datastructures {

namespace {

// Which characters the global locale classes as white space, looked up once
// per character value.
struct SpaceTable {
    SpaceTable() {
        const std::ctype<char> &types = std::use_facet<std::ctype<char> >(std::locale());
        for (int c = 0; c < 256; c++) {
            space[c] = types.is(std::ctype_base::space, static_cast<char>(c));
        }
    }
    bool operator()(char c) const { return space[static_cast<unsigned char>(c)]; }
    bool space[256];
};

const SpaceTable &spaces() {
    static const SpaceTable table;
    return table;
}

} // namespace

Record::Record(std::string &line, const char &delimiter) {
    const SpaceTable &isSpace = spaces();
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && isSpace(line[first])) {
        first++;
    }
    while (last > first && isSpace(line[last - 1])) {
        last--;
    }
    if (first > 0 || last < line.size()) {
        line = line.substr(first, last - first);
    }
    // Every delimiter ends a field; empty fields are kept.
    const char *text = line.data();
    const char *end = text + line.size();
    std::size_t count = 1;
    for (const char *c = text; c != end; c++) {
        count += *c == delimiter;
    }
    fields.reserve(count);
    for (;;) {
        const char *stop = static_cast<const char *>(std::memchr(text, delimiter, static_cast<std::size_t>(end - text)));
        if (stop == nullptr) {
            fields.emplace_back(text, end);
            return;
        }
        fields.emplace_back(text, stop);
        text = stop + 1;
    }
}

} // namespace datastructures
