#include "scoring/ScoreCache.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string_view>

#include <boost/algorithm/string.hpp>

#include "fileio/ByteOrderMark.h"
#include "fileio/PrintableText.h"
#include "fileio/WholeFile.h"

namespace scoring {

namespace {

// The kinds of lines of a pss file. A line is a VAR or a META line when its
// trimmed text begins with the keyword "VAR" or "META" (any case) followed by
// white space (a blank or a tab) or the end of the line; lines that are empty
// after trimming and lines beginning with "#" are skipped.
enum class LineKind { Skip, Var, Meta, Other };

struct Line {
    LineKind kind;
    std::string text;                // the line as read, without a final carriage return
    std::vector<std::string> tokens; // blank-separated tokens of a score line, when asked for
    std::string name;                // a VAR line's name; empty when it has none
};

bool startsWithKeyword(const std::string &trimmed, const std::string &keyword) {
    if (trimmed.size() < keyword.size() ||
        !boost::iequals(trimmed.substr(0, keyword.size()), keyword)) {
        return false;
    }
    return trimmed.size() == keyword.size() || std::isspace(trimmed[keyword.size()], std::locale());
}

// The lines of a text held in memory, as a stream of that text gives them
// line by line: each without its line feed, a last line without one
// included, no empty line after a final line feed.
class TextLines {
public:
    TextLines(const char *begin, const char *end) : at(begin), end(end) {}

    bool next(std::string &line) {
        if (at == end) {
            return false;
        }
        const char *feed = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char *stop = feed == nullptr ? end : feed;
        line.assign(at, stop);
        at = feed == nullptr ? end : feed + 1;
        return true;
    }

private:
    const char *at;
    const char *const end;
};

// Reads the next line and finds its kind. Only the lines of kind Other (the
// score lines) are split into tokens, and only when `splitScoreLines` is set:
// the first pass reads no scores, and splitting every line costs a good part
// of the reading time.
bool readLine(TextLines &lines, Line &line, bool splitScoreLines) {
    if (!lines.next(line.text)) {
        return false;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
    }
    line.tokens.clear();
    line.name.clear();
    const std::string trimmed = boost::trim_copy(line.text);
    if (line.text.empty() || line.text[0] == '#' || trimmed.empty()) {
        line.kind = LineKind::Skip;
        return true;
    }
    if (startsWithKeyword(trimmed, "var")) {
        line.kind = LineKind::Var;
        // The name is the first blank-separated word after the keyword.
        line.name = parse(trimmed, 3, " ")[0];
    } else if (startsWithKeyword(trimmed, "meta")) {
        line.kind = LineKind::Meta;
    } else {
        line.kind = LineKind::Other;
        if (splitScoreLines) {
            line.tokens = parse(line.text, 0, " ");
        }
    }
    return true;
}

// Splits a META line into key and value at the first "=" after the keyword;
// both are trimmed. False when there is no "=".
bool splitMeta(const Line &line, std::string &key, std::string &value) {
    // The trimmed line starts with the four characters of the keyword.
    std::string rest = boost::trim_copy(line.text).substr(4);
    std::string::size_type eq = rest.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    key = boost::trim_copy(rest.substr(0, eq));
    value = boost::trim_copy(rest.substr(eq + 1));
    return true;
}

// The variable name of a VAR line.
const std::string &variableName(const Line &line) {
    if (line.name.empty()) {
        throw std::runtime_error(
            "Error while parsing the variables of the network.  Missing variable name.  Line: '" +
            fileio::printableText(line.text) + "'");
    }
    return line.name;
}

// The largest arity a block may declare.
const long maxArity = 1L << 24;

void applyVariableMeta(datastructures::Variable *variable, const Line &line) {
    std::string key, value;
    if (!splitMeta(line, key, value)) {
        throw std::runtime_error("Error while parsing META information of variable '" +
                                 fileio::printableText(variable->name) + "'.  Expected key=value.  Line: '" +
                                 fileio::printableText(line.text) + "'");
    }
    if (contains(key, "arity")) {
        long k = std::strtol(value.c_str(), nullptr, 10);
        // Beyond 2^24 a count of values is no longer exact in the single
        // precision in which the searches count parameters.
        if (k > maxArity) {
            throw std::runtime_error("Error while parsing META information of variable '" +
                                     fileio::printableText(variable->name) + "'.  The arity exceeds " +
                                     std::to_string(maxArity) + ".  Line: '" + fileio::printableText(line.text) +
                                     "'");
        }
        // Placeholders only; the value-to-index map is left as it is. They
        // are made when asked for, so a declared arity costs nothing per
        // value.
        variable->values.assignPlaceholders(k > 0 ? static_cast<std::size_t>(k) : 0);
    } else if (contains(key, "values")) {
        variable->setValues(parseVariableValues(value));
    } else {
        variable->metaInformation[key] = value;
    }
}

// The score of a score line: the whole token must be a number other than NaN,
// and a finite one that a float holds (the cost is kept in single precision).
float parseScore(const Line &line, const std::string &variableName) {
    const std::string &token = line.tokens[0];
    const char *begin = token.c_str();
    char *end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || std::isnan(value)) {
        throw std::runtime_error("Error while parsing the scores of variable '" +
                                 fileio::printableText(variableName) + "'.  The score is not a number.  Line: '" +
                                 fileio::printableText(line.text) + "'");
    }
    if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        throw std::runtime_error("Error while parsing the scores of variable '" +
                                 fileio::printableText(variableName) +
                                 "'.  The score is not a finite single-precision number.  Line: '" +
                                 fileio::printableText(line.text) + "'");
    }
    return static_cast<float>(value);
}

// Reads a big-endian binary score file, checking every length and count
// against what is left of the file.
class BinaryReader {
public:
    BinaryReader(std::istream &in, const std::string &fileName) : fileName(fileName), in(in) {
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (!in || size < 0) {
            fail("the file cannot be read");
        }
        remaining = static_cast<std::uint64_t>(size);
    }

    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error("Error while reading the binary score file '" + fileName +
                                 "': " + what + ".");
    }

    // Fails unless `count` items of `width` bytes each are left in the file.
    void require(std::uint64_t count, std::uint64_t width, const std::string &what) const {
        if (count > remaining / width) {
            fail("the file ends early (" + what + ")");
        }
    }

    void bytes(char *buffer, std::uint64_t count, const std::string &what) {
        require(count, 1, what);
        if (count > 0) {
            in.read(buffer, static_cast<std::streamsize>(count));
            if (static_cast<std::uint64_t>(in.gcount()) != count) {
                fail("the file ends early (" + what + ")");
            }
        }
        remaining -= count;
    }

    std::uint64_t unsignedBigEndian(int width, const std::string &what) {
        unsigned char buffer[8];
        bytes(reinterpret_cast<char *>(buffer), static_cast<std::uint64_t>(width), what);
        std::uint64_t value = 0;
        for (int i = 0; i < width; i++) {
            value = (value << 8) | buffer[i];
        }
        return value;
    }

    std::int32_t int32(const std::string &what) {
        std::uint32_t bits = static_cast<std::uint32_t>(unsignedBigEndian(4, what));
        std::int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::uint64_t uint64(const std::string &what) { return unsignedBigEndian(8, what); }

    float float32(const std::string &what) {
        std::uint32_t bits = static_cast<std::uint32_t>(unsignedBigEndian(4, what));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A length-prefixed text: the bytes up to the first zero byte, or all of
    // them when there is none. The length is checked against the rest of the
    // file before its buffer is made.
    std::string text(const std::string &what) {
        std::int32_t length = int32("the length of " + what);
        if (length < 0) {
            fail("the length of " + what + " is negative: '" + std::to_string(length) + "'");
        }
        require(static_cast<std::uint64_t>(length), 1,
                "the length of " + what + " '" + std::to_string(length) + "' exceeds the file");
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        bytes(buffer.data(), static_cast<std::uint64_t>(length), what);
        return std::string(buffer.data());
    }

    std::uint64_t left() const { return remaining; }

private:
    std::string fileName;
    std::istream &in;
    std::uint64_t remaining = 0;
};

} // namespace

ScoreCache::ScoreCache() : variableCount(0), network(nullptr) {}

ScoreCache::~ScoreCache() { reset(); }

void ScoreCache::reset() {
    for (ScoreMap *map : scoreMaps) {
        delete map;
    }
    scoreMaps.clear();
    delete network;
    network = nullptr;
    variableCount = 0;
    metaInformation.clear();
}

void ScoreCache::setVariableCount(int n) {
    variableCount = n;
    for (int i = 0; i < n; i++) {
        scoreMaps.push_back(new ScoreMap());
    }
}

namespace {
// The pss file's role in the errors of reading it.
const char *const pssRole = "score cache file";
} // namespace

void ScoreCache::read(std::string fileName) {
    // What was read before is dropped even when the file cannot be read.
    reset();
    readPasses(fileName, fileio::readWholeFile(fileName, pssRole));
}

void ScoreCache::read(std::istream &in, const std::string &fileName) {
    reset();
    readPasses(fileName, fileio::readWholeStream(in, fileName, pssRole));
}

void ScoreCache::readPasses(const std::string &fileName, const datastructures::LargeVector<char> &text) {
    reset();
    network = new datastructures::BayesianNetwork();

    // Both passes go over the text read once; a byte-order mark at its very
    // start is no part of the first line.
    const char *const begin = text.data() + fileio::byteOrderMarkLength(std::string_view(text.data(), text.size()));
    const char *const end = text.data() + text.size();
    TextLines in(begin, end);

    // First pass: the file META lines, then the variables with their values.
    Line line;
    datastructures::Variable *current = nullptr;
    while (readLine(in, line, false)) {
        if (line.kind == LineKind::Skip) {
            continue;
        }
        if (current == nullptr) {
            if (line.kind == LineKind::Var) {
                current = network->addVariable(variableName(line));
            } else if (line.kind == LineKind::Meta) {
                std::string key, value;
                if (!splitMeta(line, key, value)) {
                    throw std::runtime_error(
                        "Error while parsing META information of network.  Too many tokens.  "
                        "Line: '" +
                        fileio::printableText(line.text) + "'");
                }
                metaInformation[key] = value;
            } else {
                throw std::runtime_error(
                    "Error while parsing META information of network.  Expected META line or "
                    "Variable.  Line: '" +
                    fileio::printableText(line.text) + "'");
            }
        } else if (line.kind == LineKind::Var) {
            current = network->addVariable(variableName(line));
        } else if (line.kind == LineKind::Meta) {
            applyVariableMeta(current, line);
        }
        // Score lines are read in the second pass, once every name is known.
    }
    if (network->size() == 0) {
        throw std::runtime_error("The score cache file holds no variables: '" + fileName + "'");
    }

    const int n = network->size();
    setVariableCount(n);

    // Second pass: the score lines. Parent names may belong to later blocks.
    TextLines again(begin, end);
    int index = -1;
    while (readLine(again, line, true)) {
        if (line.kind == LineKind::Skip || line.kind == LineKind::Meta) {
            continue;
        }
        if (line.kind == LineKind::Var) {
            index = network->findVariableIndex(line.name);
            continue;
        }
        if (index < 0) {
            continue; // cannot happen: the first pass rejects such lines
        }
        const std::string &name = network->get(index)->name;
        float cost = -parseScore(line, name);
        varset parents(static_cast<varset::size_type>(n));
        for (std::size_t t = 1; t < line.tokens.size(); t++) {
            int parent = network->findVariableIndex(line.tokens[t]);
            if (parent < 0) {
                throw std::runtime_error("Error while parsing the scores of variable '" +
                                         fileio::printableText(name) + "'.  Unknown parent: '" +
                                         fileio::printableText(line.tokens[t]) + "'.  Line: '" +
                                         fileio::printableText(line.text) + "'");
            }
            if (parent == index) {
                throw std::runtime_error("Error while parsing the scores of variable '" +
                                         fileio::printableText(name) + "'.  A variable cannot be its own parent: '" +
                                         fileio::printableText(line.tokens[t]) + "'.  Line: '" +
                                         fileio::printableText(line.text) + "'");
            }
            parents.set(static_cast<varset::size_type>(parent));
        }
        (*scoreMaps[index])[parents] = cost;
    }
}

void ScoreCache::readBremwickBinary(std::string fileName) {
    reset();
    std::ifstream file(fileName.c_str(), std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("Could not open the binary score file: '" + fileName + "'");
    }
    readBremwickBinary(file, fileName);
}

void ScoreCache::readBremwickBinary(std::istream &stream, const std::string &fileName) {
    reset();
    BinaryReader in(stream, fileName);

    char ignored[9];
    in.bytes(ignored, sizeof ignored, "the header");
    std::int32_t count = in.int32("the variable count");
    // Each variable record holds at least its name length, value count and
    // set count.
    if (count > 0) {
        in.require(static_cast<std::uint64_t>(count), 12, "the variable count '" +
                                                              std::to_string(count) +
                                                              "' exceeds the file");
    }
    const int n = count > 0 ? count : 0;
    variableCount = n;
    network = new datastructures::BayesianNetwork(n);

    for (int i = 0; i < n; i++) {
        const std::string variable = "variable " + std::to_string(i);
        datastructures::Variable *v = network->get(i);
        v->name = in.text("the name of " + variable);

        std::int32_t valueCount = in.int32("the value count of " + variable);
        std::vector<std::string> values;
        if (valueCount > 0) {
            in.require(static_cast<std::uint64_t>(valueCount), 4,
                       "the value count '" + std::to_string(valueCount) + "' of " + variable +
                           " exceeds the file");
            for (std::int32_t k = 0; k < valueCount; k++) {
                values.push_back(in.text("value " + std::to_string(k) + " of " + variable));
            }
        }
        v->setValues(values);

        ScoreMap *map = new ScoreMap();
        scoreMaps.push_back(map);
        std::int32_t setCount = in.int32("the parent-set count of " + variable);
        if (setCount > 0) {
            in.require(static_cast<std::uint64_t>(setCount), 12,
                       "the parent-set count '" + std::to_string(setCount) + "' of " + variable +
                           " exceeds the file");
        }
        for (std::int32_t s = 0; s < setCount; s++) {
            const std::string entry = "parent set " + std::to_string(s) + " of " + variable;
            std::uint64_t mask = in.uint64("the mask of " + entry);
            float score = in.float32("the score of " + entry);
            if (std::isnan(score)) {
                in.fail("the score of " + entry + " is not a number");
            }
            if (std::isinf(score)) {
                in.fail("the score of " + entry + " is not finite");
            }
            varset parents(static_cast<varset::size_type>(n));
            for (int j = 0; j < n && j < 64; j++) {
                if ((mask >> j) & 1u) {
                    parents.set(static_cast<varset::size_type>(j));
                }
            }
            (*map)[parents] = score;
        }
    }
}

int ScoreCache::writeExclude(std::string fileName, varset excluded) {
    std::FILE *out = std::fopen(fileName.c_str(), "w");
    if (out == nullptr) {
        throw std::runtime_error("Could not open the exclusion score file: '" + fileName + "'");
    }
    int lines = 0;
    for (int i = 0; i < variableCount; i++) {
        std::fprintf(out, "VAR %s\n", network->get(i)->name.c_str());
        if (static_cast<varset::size_type>(i) < excluded.size() && excluded[i]) {
            std::fprintf(out, "0\n\n");
            continue;
        }
        for (const ScoreMap::value_type &entry : *scoreMaps[i]) {
            float cost = entry.second;
            std::fprintf(out, "%f ", cost > 0 ? -cost : cost);
            const varset &parents = entry.first;
            for (varset::size_type j = parents.find_first(); j != varset::npos;
                 j = parents.find_next(j)) {
                std::fprintf(out, "%s ", network->get(static_cast<int>(j))->name.c_str());
            }
            std::fprintf(out, "\n");
            lines++;
        }
        std::fprintf(out, "\n");
    }
    bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        throw std::runtime_error("Could not write the exclusion score file: '" + fileName + "'");
    }
    return lines;
}

} // namespace scoring

bool contains(std::string text, std::string part) {
    boost::to_lower(text);
    boost::to_lower(part);
    return text.find(part) != std::string::npos;
}

std::vector<std::string> parse(std::string text, int start, std::string delimiters) {
    std::string rest = text.substr(static_cast<std::string::size_type>(start));
    boost::trim(rest);
    std::vector<std::string> tokens;
    boost::split(tokens, rest, boost::is_any_of(delimiters), boost::token_compress_on);
    return tokens;
}

std::vector<std::string> parseMetaInformation(std::string line) { return parse(line, 4, "="); }

std::vector<std::string> parseVariableValues(std::string text) { return parse(text, 0, " ,"); }
