#include "datastructures/RecordFile.h"

#include "datastructures/ParallelFor.h"
#include "fileio/ByteOrderMark.h"
#include "fileio/WholeFile.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace datastructures {

RecordFile::RecordFile(std::string filename, char delimiter, bool hasHeader)
    : filename(filename), delimiter(delimiter), hasHeader(hasHeader) {}

void RecordFile::read() { read(1); }

namespace {

// Lines are counted and parsed in runs of this many bytes.
const std::size_t textRun = std::size_t(1) << 16;

// The data file's role in the errors of reading it.
const char *const role = "data file";

} // namespace

void RecordFile::readFile(int threads) { text = fileio::readWholeFile(filename, role, threads); }

void RecordFile::readStream(std::istream &in) { text = fileio::readWholeStream(in, filename, role); }

void RecordFile::read(int threads) {
    readFile(threads);
    parse(threads, false);
}

void RecordFile::read(std::istream &in) {
    readStream(in);
    parse(1, false);
}

void RecordFile::readText(int threads) {
    readFile(threads);
    parse(threads, true);
}

void RecordFile::readText(std::istream &in, int threads) {
    readStream(in);
    parse(threads, true);
}

void RecordFile::parse(int threads, bool asText) {
    lineSpans.clear();
    fieldCounts.clear();
    // A byte-order mark before the first line is no part of it. `data` is
    // the text after it; the records' lines are kept as places in `text`.
    const char *const start = text.data();
    const std::size_t mark = fileio::byteOrderMarkLength(std::string_view(start, text.size()));
    const char *const data = start + mark;
    const std::size_t size = text.size() - mark;

    // The lines: each ends at a line feed (not kept); a last line without one
    // counts, a line feed at the very end adds no line. The text is taken in
    // runs, side by side; a run holds the lines that start in it: those
    // after a line feed from the run's last byte before on (and the first
    // line, in the first run).
    const std::size_t runs = (size + textRun - 1) / textRun;
    std::vector<std::size_t> firstLine(runs + 1, 0);
    parallelFor(runs, threads, [&](std::size_t run, std::size_t) {
        const std::size_t at = run * textRun;
        const std::size_t end = std::min(size, at + textRun);
        const std::size_t from = at > 0 ? at - 1 : 0;
        firstLine[run + 1] = static_cast<std::size_t>(std::count(data + from, data + end - 1, '\n')) + (at == 0 ? 1 : 0);
    });
    for (std::size_t run = 0; run < runs; run++) {
        firstLine[run + 1] += firstLine[run];
    }
    const std::size_t lineCount = firstLine[runs];

    std::size_t firstRecord = 0;
    int headerLine = 0;
    if (hasHeader) {
        firstRecord = lineCount > 0 ? 1 : 0;
        headerLine = 1;
    }

    // Every line after the header is parsed into its place; a line blank
    // after trimming gives a record of one empty field. Records read as text
    // keep their trimmed line and its number of fields.
    const std::size_t count = lineCount - firstRecord;
    const std::size_t base = asText ? 0 : records.size();
    if (asText) {
        lineSpans.resizeUnset(count);
        fieldCounts.resizeUnset(count);
    } else {
        records.resize(base + count);
    }
    std::vector<char> blank(count, 0);
    std::pair<std::size_t, std::size_t> headerSpan(0, 0);
    parallelFor(runs, threads, [&](std::size_t run, std::size_t) {
        std::size_t at = run * textRun;
        const std::size_t end = std::min(size, at + textRun);
        if (at > 0) {
            const void *feed = std::memchr(data + at - 1, '\n', end - (at - 1));
            if (feed == nullptr) {
                return;
            }
            at = static_cast<std::size_t>(static_cast<const char *>(feed) - data) + 1;
        }
        for (std::size_t line = firstLine[run]; at < end; line++) {
            const char *feed = static_cast<const char *>(std::memchr(data + at, '\n', size - at));
            const std::size_t stop = feed == nullptr ? size : static_cast<std::size_t>(feed - data);
            if (line < firstRecord) {
                headerSpan = std::make_pair(at, stop);
            } else {
                const std::size_t i = line - firstRecord;
                const char *begin = data + at;
                const char *last = data + stop;
                Record::trim(begin, last);
                blank[i] = begin == last;
                if (asText) {
                    lineSpans[i] = std::make_pair(static_cast<std::size_t>(begin - start),
                                                  static_cast<std::size_t>(last - start));
                    fieldCounts[i] = static_cast<std::uint32_t>(std::count(begin, last, delimiter) + 1);
                } else {
                    records[base + i] = Record(begin, last, delimiter);
                }
            }
            at = stop + 1;
        }
    });
    if (hasHeader) {
        std::string line(data + headerSpan.first, headerSpan.second - headerSpan.first);
        header = Record(line, delimiter);
    }
    // Blank lines at the end of the file are not records.
    std::size_t kept = count;
    while (kept > 0 && blank[kept - 1]) {
        kept--;
    }
    if (asText) {
        lineSpans.truncate(kept);
        fieldCounts.truncate(kept);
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
