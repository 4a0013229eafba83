#ifndef BNSL_DATASTRUCTURES_RECORDFILE_H
#define BNSL_DATASTRUCTURES_RECORDFILE_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datastructures/LargeVector.h"
#include "datastructures/Record.h"

namespace datastructures {

// A delimited data file read whole into memory: an optional header of
// variable names and one Record per line after it.
class RecordFile {
public:
    RecordFile(std::string filename, char delimiter, bool hasHeader);

    // Reads the file. Throws a runtime error naming the file when it cannot
    // be opened or read, holds no record, or when the header or a record has a
    // different number of fields than the first record (naming the line).
    // Empty lines at the end of the file are not records. A byte-order mark
    // at the very start of the file is not part of the first line. The file
    // is opened and read once, so it may be a pipe.
    void read();
    // The same, a long file parsed by up to `threads` threads.
    void read(int threads);
    // The same from a stream holding the file's text; `filename` names it in
    // the errors.
    void read(std::istream &in);

    // Reads the file as read(threads) does, with the same checks and errors,
    // but keeps each record as its trimmed line of the file's text instead of
    // a Record: `records` stays empty. For programs that only take each
    // column's values through BayesianNetwork, whose methods read either form.
    void readText(int threads);
    void readText(std::istream &in, int threads);

    std::vector<Record> &getRecords() { return records; }
    // The number of records, in whichever form they are held.
    int size() const { return static_cast<int>(heldAsText() ? lineSpans.size() : records.size()); }

    // True after readText: the records are lines of `text`.
    bool heldAsText() const { return records.empty() && !lineSpans.empty(); }
    // Record r's fields (a record read as text): calls field(i, text) for
    // its fields 0, 1, ... while it returns true, then stops.
    template <class Field> void forFields(std::size_t r, Field &&field) const;
    // The number of fields of record r (a record read as text).
    std::size_t fieldCount(std::size_t r) const { return fieldCounts[r]; }

    std::string filename;
    char delimiter;
    bool hasHeader;
    Record header;
    std::vector<Record> records;

private:
    // Reads the named file's whole text into `text`, once, a regular file by
    // up to `threads` threads side by side (an error when it cannot be
    // opened or read).
    void readFile(int threads);
    // Reads `text` from a stream.
    void readStream(std::istream &in);
    // Parses `text` into records, the lines shared by up to `threads` threads.
    void parse(int threads, bool asText);

    // The records read as text: the file's text, each record's trimmed line in
    // it and its number of fields.
    LargeVector<char> text;
    LargeVector<std::pair<std::size_t, std::size_t> > lineSpans;
    LargeVector<std::uint32_t> fieldCounts;
};

template <class Field> void RecordFile::forFields(std::size_t r, Field &&field) const {
    const char *at = text.data() + lineSpans[r].first;
    const char *end = text.data() + lineSpans[r].second;
    for (std::size_t i = 0;; i++) {
        const char *stop = at;
        while (stop != end && *stop != delimiter) {
            stop++;
        }
        if (!field(i, std::string_view(at, static_cast<std::size_t>(stop - at))) || stop == end) {
            return;
        }
        at = stop + 1;
    }
}

} // namespace datastructures

#endif
