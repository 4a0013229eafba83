#include "datastructures/RecordFile.h"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace datastructures {

RecordFile::RecordFile(std::string filename, char delimiter, bool hasHeader)
    : filename(filename), delimiter(delimiter), hasHeader(hasHeader) {}

void RecordFile::read() {
    std::ifstream in(filename.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the data file: '" + filename + "'");
    }

    std::string line;
    int lineNumber = 0;
    int headerLine = 0;
    if (hasHeader) {
        std::getline(in, line);
        lineNumber++;
        headerLine = lineNumber;
        header = Record(line, delimiter);
    }

    // Line number of each record, for the messages below.
    std::vector<int> recordLines;
    // Blank lines are held back until a later non-blank line shows that they
    // are records and not the end of the file.
    std::vector<int> pendingBlankLines;
    while (std::getline(in, line)) {
        lineNumber++;
        Record record(line, delimiter);
        if (line.empty()) {
            pendingBlankLines.push_back(lineNumber);
            continue;
        }
        for (int blankLine : pendingBlankLines) {
            std::string empty;
            records.push_back(Record(empty, delimiter));
            recordLines.push_back(blankLine);
        }
        pendingBlankLines.clear();
        records.push_back(std::move(record));
        recordLines.push_back(lineNumber);
    }
    // A read error (not the end of the file) would otherwise pass for a
    // shorter file.
    if (in.bad()) {
        throw std::runtime_error("Could not read the data file: '" + filename + "'");
    }

    if (records.empty()) {
        throw std::runtime_error("The data file holds no records: '" + filename + "'");
    }

    const std::size_t fields = records[0].size();
    if (hasHeader && header.size() != fields) {
        throw std::runtime_error("The data file '" + filename + "' has " +
                                 std::to_string(header.size()) + " header fields on line " +
                                 std::to_string(headerLine) + " but " + std::to_string(fields) +
                                 " fields in its first record");
    }
    for (std::size_t r = 1; r < records.size(); r++) {
        if (records[r].size() != fields) {
            throw std::runtime_error("The data file '" + filename + "' has " +
                                     std::to_string(records[r].size()) + " fields on line " +
                                     std::to_string(recordLines[r]) + " but " +
                                     std::to_string(fields) + " fields in its first record");
        }
    }
}

} // namespace datastructures
