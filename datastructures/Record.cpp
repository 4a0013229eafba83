/*
 * Splits a trimmed line of a data file into field strings. White space follows the global locale
 * as it is at first use, read once into a 256-entry table, so trimming costs one lookup per byte.
 */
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
        // Indexed by unsigned char value; operator() casts likewise, so chars above 127 find their
        // entries.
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

void Record::trim(const char *&begin, const char *&end) {
    const SpaceTable &isSpace = spaces();
    while (begin < end && isSpace(*begin)) {
        begin++;
    }
    while (end > begin && isSpace(end[-1])) {
        end--;
    }
}

// Trims the string itself, rewriting it only when something was cut, then parses its bytes through
// the range constructor.
Record::Record(std::string &line, const char &delimiter) {
    const char *first = line.data();
    const char *last = first + line.size();
    trim(first, last);
    if (first != line.data() || last != line.data() + line.size()) {
        line = line.substr(static_cast<std::size_t>(first - line.data()), static_cast<std::size_t>(last - first));
    }
    *this = Record(line.data(), line.data() + line.size(), delimiter);
}

Record::Record(const char *begin, const char *end, char delimiter) {
    trim(begin, end);
    // Every delimiter ends a field; empty fields are kept.
    const char *text = begin;
    // n delimiters give n + 1 fields: "a,,b" gives "a", "", "b", and an empty text gives one empty
    // field.
    std::size_t count = 1;
    for (const char *c = text; c != end; c++) {
        count += *c == delimiter;
    }
    fields.reserve(count);
    for (;;) {
        // When no delimiter is left, the rest is the last field, so a trailing delimiter gives a
        // trailing empty field.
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
