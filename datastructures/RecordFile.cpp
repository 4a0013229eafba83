#include "datastructures/RecordFile.h"

#include "datastructures/ParallelFor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <utility>

namespace datastructures {

RecordFile::RecordFile(std::string filename, char delimiter, bool hasHeader)
    : filename(filename), delimiter(delimiter), hasHeader(hasHeader) {}

void RecordFile::read() { read(1); }

namespace {

std::ifstream openDataFile(const std::string &filename) {
    std::ifstream in(filename.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        throw std::runtime_error("Could not open the data file: '" + filename + "'");
    }
    return in;
}

// The size of the file when it is a regular one, else 0.
std::size_t regularFileSize(const std::string &filename) {
    struct stat info;
    if (::stat(filename.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size);
}

} // namespace

void RecordFile::read(int threads) {
    std::ifstream in = openDataFile(filename);
    readFrom(in, threads, false, regularFileSize(filename));
}

void RecordFile::read(std::istream &in) { readFrom(in, 1, false, 0); }

void RecordFile::readText(int threads) {
    std::ifstream in = openDataFile(filename);
    readFrom(in, threads, true, regularFileSize(filename));
}

void RecordFile::readText(std::istream &in, int threads) { readFrom(in, threads, true, 0); }

void RecordFile::readFrom(std::istream &in, int threads, bool asText, std::size_t expectedSize) {
    text.clear();
    lineSpans.clear();
    fieldCounts.clear();
    {
        // A regular file is read into a string of its size.
        if (expectedSize > 0) {
            text.reserve(expectedSize + 1);
        }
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
        const char *feed = static_cast<const char *>(std::memchr(text.data() + at, '\n', text.size() - at));
        const std::size_t end = feed == nullptr ? text.size() : static_cast<std::size_t>(feed - text.data());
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
    // share for a long file, each into its place; a line blank after trimming
    // gives a record of one empty field. Records read as text keep their
    // trimmed line and its number of fields.
    const std::size_t count = lines.size() - firstRecord;
    const std::size_t base = asText ? 0 : records.size();
    if (asText) {
        lineSpans.resize(count);
        fieldCounts.resize(count);
    } else {
        records.resize(base + count);
    }
    std::vector<char> blank(count, 0);
    auto parse = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; i++) {
            const std::pair<std::size_t, std::size_t> &span = lines[firstRecord + i];
            const char *begin = text.data() + span.first;
            const char *end = text.data() + span.second;
            Record::trim(begin, end);
            blank[i] = begin == end;
            if (asText) {
                lineSpans[i] = std::make_pair(static_cast<std::size_t>(begin - text.data()),
                                              static_cast<std::size_t>(end - text.data()));
                fieldCounts[i] = static_cast<std::uint32_t>(std::count(begin, end, delimiter) + 1);
            } else {
                records[base + i] = Record(begin, end, delimiter);
            }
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
    if (asText) {
        lineSpans.resize(kept);
        fieldCounts.resize(kept);
    } else {
        records.resize(base + kept);
    }
    const std::size_t total = asText ? lineSpans.size() : records.size();
    auto fields = [&](std::size_t r) -> std::size_t { return asText ? fieldCounts[r] : records[r].size(); };

    if (total == 0) {
        throw std::runtime_error("The data file holds no records: '" + filename + "'");
    }

    const std::size_t first = fields(0);
    if (hasHeader && header.size() != first) {
        throw std::runtime_error("The data file '" + filename + "' has " +
                                 std::to_string(header.size()) + " header fields on line " +
                                 std::to_string(headerLine) + " but " + std::to_string(first) +
                                 " fields in its first record");
    }
    for (std::size_t r = std::max<std::size_t>(base, 1); r < total; r++) {
        if (fields(r) != first) {
            // Record r of this file is on the line after its header and the
            // r - base records before it.
            const std::size_t line = static_cast<std::size_t>(headerLine) + (r - base) + 1;
            throw std::runtime_error("The data file '" + filename + "' has " +
                                     std::to_string(fields(r)) + " fields on line " +
                                     std::to_string(line) + " but " +
                                     std::to_string(first) + " fields in its first record");
        }
    }
}

} // namespace datastructures
