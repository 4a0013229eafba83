#include "datastructures/RecordFile.h"

#include "datastructures/ParallelFor.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <utility>

namespace datastructures {

RecordFile::RecordFile(std::string filename, char delimiter, bool hasHeader)
    : filename(filename), delimiter(delimiter), hasHeader(hasHeader) {}

void RecordFile::read() { read(1); }

void RecordFile::read(int threads) {
    std::ifstream in(filename.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the data file: '" + filename + "'");
    }
    read(in, threads);
}

void RecordFile::read(std::istream &in) { read(in, 1); }

void RecordFile::read(std::istream &in, int threads) {
    std::string text;
    {
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        }
    }
    // A read error (not the end of the file) would otherwise pass for a
    // shorter file.
    if (in.bad()) {
        throw std::runtime_error("Could not read the data file: '" + filename + "'");
    }

    // The lines: each ends at a line feed (not kept); a last line without one
    // counts, a line feed at the very end adds no line.
    std::vector<std::pair<std::size_t, std::size_t> > lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.emplace_back(at, end);
        at = end + 1;
    }
    std::size_t firstRecord = 0;
    int headerLine = 0;
    if (hasHeader) {
        std::string line;
        if (!lines.empty()) {
            line = text.substr(lines[0].first, lines[0].second - lines[0].first);
            firstRecord = 1;
        }
        headerLine = 1;
        header = Record(line, delimiter);
    }

    // Every further line is parsed, in runs of lines that several threads
    // share for a long file, each into its place; a line blank after trimming gives a record of one
    // empty field.
    const std::size_t count = lines.size() - firstRecord;
    const std::size_t base = records.size();
    records.resize(base + count);
    std::vector<char> blank(count, 0);
    auto parse = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; i++) {
            const std::pair<std::size_t, std::size_t> &span = lines[firstRecord + i];
            std::string line = text.substr(span.first, span.second - span.first);
            records[base + i] = Record(line, delimiter);
            blank[i] = line.empty();
        }
    };
    // Runs of 4096 lines, the last one shorter.
    const std::size_t runLength = 4096;
    datastructures::parallelFor((count + runLength - 1) / runLength, threads, [&](std::size_t run, std::size_t) {
        parse(run * runLength, std::min(count, (run + 1) * runLength));
    });
    // Blank lines at the end of the file are not records.
    std::size_t kept = count;
    while (kept > 0 && blank[kept - 1]) {
        kept--;
    }
    records.resize(base + kept);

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
    for (std::size_t r = std::max<std::size_t>(base, 1); r < records.size(); r++) {
        if (records[r].size() != fields) {
            // Record r of this file is on the line after its header and the
            // r - base records before it.
            const std::size_t line = static_cast<std::size_t>(headerLine) + (r - base) + 1;
            throw std::runtime_error("The data file '" + filename + "' has " +
                                     std::to_string(records[r].size()) + " fields on line " +
                                     std::to_string(line) + " but " +
                                     std::to_string(fields) + " fields in its first record");
        }
    }
}

} // namespace datastructures
