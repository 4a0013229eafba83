/*
 * Holds the globals that every NCP function reads and computes the NCP step cost and the h-file
 * bound from them. MI_select fills mi_naive_bayes, which boundTerm reads; until it runs, every
 * bound term is 0. NCPi, h and hTerm read cache.network and variableCount, so the score cache must
 * be read and the count set before they are called. The check functions run once the cache is read
 * and report a bad input as a std::runtime_error that names the variable or file, passing names
 * through printableText.
 */
#include "search/NCP.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include <boost/algorithm/string.hpp>

#include "fileio/ByteOrderMark.h"
#include "fileio/PrintableText.h"
#include "search/program/NumberText.h"

int variableCount = 0;
scoring::ScoreCache cache;
std::string h_file;
std::vector<int> mi_naive_bayes;

float NCPi(const varset &pa, std::uint8_t i) {
    const int n = variableCount;
    // Only a parent set that holds the class (bit n - 1) costs anything, so pa must have at least
    // n bits.
    if (!pa[n - 1]) {
        return 0.0f;
    }
    datastructures::BayesianNetwork *network = cache.network;
    const float ri = static_cast<float>(network->getCardinality(i));
    float p = 1.0f;
    // For example, i with 3 values and pa = {class with 2 values, X with 4 values} gives (3 - 1) x
    // 2 x 4 = 16.
    for (varset::size_type k = pa.find_first(); k != varset::npos; k = pa.find_next(k)) {
        if (k != i) {
            p = p * static_cast<float>(network->getCardinality(static_cast<int>(k)));
        }
    }
    // The float product can overflow to infinity, which checkStepCostsFinite reports for stored
    // parent sets.
    return (ri - 1.0f) * p;
}

namespace {

// hTerm with the class's number of values r_C given.
double boundTerm(int i, int n, std::int64_t rC) {
    // The class is never placed with the class as a parent: its own entry
    // adds nothing, whatever the h file says.
    if (i == n - 1 || i < 0 || static_cast<std::size_t>(i) >= mi_naive_bayes.size() || mi_naive_bayes[i] == -1) {
        return 0.0;
    }
    // Taken in 64-bit integers, so rC x (entry - 1) cannot overflow int: for example, r_C = 2 and
    // entry 5 give 8.
    return static_cast<double>(rC * (static_cast<std::int64_t>(mi_naive_bayes[i]) - 1));
}

} // namespace

float h(const varset &R) {
    const int n = variableCount;
    // r_C is read once per call and shared by every term of R.
    const std::int64_t rC = cache.network->getCardinality(n - 1);
    float s = 0.0f;
    for (varset::size_type i = R.find_first(); i != varset::npos; i = R.find_next(i)) {
        // A term of 0 leaves the sum as it is.
        s = static_cast<float>(static_cast<double>(s) + boundTerm(static_cast<int>(i), n, rC));
    }
    return s;
}

double hTerm(int i) {
    const int n = variableCount;
    return boundTerm(i, n, cache.network->getCardinality(n - 1));
}

namespace {

// An h-file entry: an optional sign and decimal digits, with white space
// around them, in the int range.
int hFileEntry(const std::string &entry) {
    int value = 0;
    // Any result other than Valid becomes an error that says whether the text was not an integer
    // or was out of range.
    const conventions::IntegerText read = conventions::readInteger(entry, value);
    if (read == conventions::IntegerText::Valid) {
        return value;
    }
    throw std::runtime_error("The h file '" + h_file + "' has an entry " +
                             (read == conventions::IntegerText::NotInteger ? "that is not an integer"
                                                                           : "beyond the int range") +
                             ": '" + fileio::printableText(boost::algorithm::trim_copy(entry)) + "'");
}

} // namespace

void MI_select() {
    std::ifstream in(h_file.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the h file: '" + h_file + "'");
    }
    // Errors from the stream version still name the file through h_file.
    MI_select(in);
}

void MI_select(std::istream &in) {
    std::string line;
    // Only the first line is read; bad() catches a failed read, not an end of file.
    std::getline(in, line);
    if (in.bad()) {
        throw std::runtime_error("Could not read the h file: '" + h_file + "'");
    }
    // The byte-order mark is removed before trimming, so it must be the line's first bytes.
    line.erase(0, fileio::byteOrderMarkLength(line));
    boost::algorithm::trim(line);
    std::vector<std::string> tokens;
    // Adjacent commas count as one separator.
    boost::algorithm::split(tokens, line, boost::algorithm::is_any_of(","),
                            boost::algorithm::token_compress_on);
    for (const std::string &token : tokens) {
        // Entries are appended, so entry i belongs to variable i only when the vector starts
        // empty.
        mi_naive_bayes.push_back(hFileEntry(token));
    }
}

void checkSearchVariableCount(int n) {
    if (n < 1 || n > 255) {
        throw std::runtime_error("The search programs handle 1 to 255 variables; the score file has '" +
                                 std::to_string(n) + "'");
    }
    // A variable without values would make its step costs negative, which
    // every bound of the searches rules out.
    if (cache.network != nullptr && cache.network->size() == n) {
        // The values are checked only once the cache's network holds exactly n variables.
        for (int v = 0; v < n; v++) {
            if (cache.network->getCardinality(v) < 1) {
                throw std::runtime_error("The score file gives the variable '" +
                                         fileio::printableText(cache.network->get(v)->name) + "' no values");
            }
        }
    }
}

namespace {
// The name of variable v as a message quotes it.
std::string variableName(int v) {
    // The quoted name falls back to the index when there is no network or v is out of range.
    if (cache.network != nullptr && v >= 0 && v < cache.network->size()) {
        return fileio::printableText(cache.network->get(v)->name);
    }
    return std::to_string(v);
}
} // namespace

void checkStepCostsFinite() {
    const int n = variableCount;
    // Only the features are checked; the class, n - 1, is excluded.
    for (int v = 0; v < n - 1; v++) {
        for (const auto &entry : *cache.scoreMaps[v]) {
            if (!std::isfinite(NCPi(entry.first, static_cast<std::uint8_t>(v)))) {
                throw std::runtime_error("The class-related parameter count of the variable '" + variableName(v) +
                                         "' is beyond single precision with one of its stored parent sets");
            }
        }
    }
}

void checkClassHasEmptyParentSet(const std::string &scoreFile) {
    const int n = variableCount;
    const scoring::ScoreMap &scores = *cache.scoreMaps[n - 1];
    // varset(n) is the empty set of n bits, which is the lookup key of the empty parent set.
    if (scores.find(varset(static_cast<std::size_t>(n))) == scores.end()) {
        throw std::runtime_error("No complete network: every order starts with the class '" + variableName(n - 1) +
                                 "', which has no stored empty parent set in the score file: '" + scoreFile + "'");
    }
}

void throwCostNotFinite(int variable) {
    throw std::runtime_error("A cost is beyond single precision: the sum reaches infinity when the variable '" +
                             variableName(variable) + "' is placed");
}
