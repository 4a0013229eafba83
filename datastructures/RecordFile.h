#ifndef BNSL_DATASTRUCTURES_RECORDFILE_H
#define BNSL_DATASTRUCTURES_RECORDFILE_H

#include <istream>
#include <string>
#include <vector>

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
    // Empty lines at the end of the file are not records.
    void read();
    // The same, a long file parsed by up to `threads` threads.
    void read(int threads);
    // The same from a stream holding the file's text; `filename` names it in
    // the errors.
    void read(std::istream &in);
    void read(std::istream &in, int threads);

    std::vector<Record> &getRecords() { return records; }
    int size() const { return static_cast<int>(records.size()); }

    std::string filename;
    char delimiter;
    bool hasHeader;
    Record header;
    std::vector<Record> records;
};

} // namespace datastructures

#endif
