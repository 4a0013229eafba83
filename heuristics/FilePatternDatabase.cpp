/*
 * Turns each line of a text file into a pattern database and answers lookups with the largest
 * estimate among them. initialize opens the file and hands the stream to readComponents. That
 * method splits each line at ';' and dispatches on the first field to build a static or dynamic
 * component. Each component is owned in components, beside a zero counter in uses, in file order.
 */
#include "heuristics/FilePatternDatabase.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <locale>
#include <memory>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string.hpp>

#include "fileio/ByteOrderMark.h"
#include "fileio/PrintableText.h"

namespace heuristics {

namespace {

std::runtime_error invalidPatternLine(const std::string &line) {
    return std::runtime_error("Invalid pattern database specification: '" + fileio::printableText(line) + "'");
}

} // namespace

FilePatternDatabase::FilePatternDatabase(int n, std::string fileName, varset &ancestors, varset &scc)
    : ancestors(ancestors), scc(scc), variableCount(n), fileName(fileName) {}

void FilePatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    std::ifstream in(fileName.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the pattern database file: '" + fileName + "'");
    }
    readComponents(in, spgs);
}

void FilePatternDatabase::readComponents(std::istream &in,
                                         std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    std::string line;
    // first is true only for the first line read, so a byte-order mark is removed there alone.
    for (bool first = true; std::getline(in, line); first = false) {
        if (first) {
            line.erase(0, fileio::byteOrderMarkLength(line));
        }
        // Skipped lines are judged before trimming.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A blank-only line, or one with blanks before '#', is not skipped: it trims to "" or "#
        // ...", which is neither s nor d, and throws. Trimming also removes a trailing carriage
        // return.
        std::string trimmed = boost::algorithm::trim_copy(line, std::locale::classic());
        std::vector<std::string> fields;
        // split always yields at least one field, so fields[0] exists even for an empty string.
        boost::algorithm::split(fields, trimmed, boost::algorithm::is_any_of(";"));
        std::unique_ptr<Heuristic> component;
        if (fields[0] == "s") {
            component.reset(getStaticPatternDatabase(fields, spgs));
        } else if (fields[0] == "d") {
            component.reset(getDynamicPatternDatabase(fields, spgs));
        } else {
            throw invalidPatternLine(trimmed);
        }
        components.push_back(std::move(component));
        uses.push_back(0);
    }
    // Reaching the end of the file sets only eof and fail, while bad marks a real read error.
    if (in.bad()) {
        throw std::runtime_error("Could not read the pattern database file: '" + fileName + "'");
    }
}

StaticPatternDatabase *FilePatternDatabase::getStaticPatternDatabase(
    std::vector<std::string> &fields, std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    int n = static_cast<int>(spgs.size());
    std::vector<varset> patterns;
    varset covered(n);
    for (std::size_t k = 1; k < fields.size(); k++) {
        varset pattern(n);
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, fields[k], boost::algorithm::is_any_of(","));
        // An empty piece reads as 0, so "s;1,2;" gets a third group {0}. Text after the digits is
        // ignored, so "3x" reads 3.
        for (const std::string &piece : pieces) {
            // Read as readNumber does, but range-checked before it is cut to
            // an int, so that no index wraps around into 0..n-1.
            long variable = std::strtol(piece.c_str(), nullptr, 10);
            if (variable < 0 || variable >= n) {
                throw invalidPatternLine(boost::algorithm::join(fields, ";"));
            }
            pattern.set(static_cast<std::size_t>(variable));
        }
        // Groups of one line must be disjoint, or their values could be
        // counted twice.
        if (pattern.intersects(covered)) {
            // For example, "s;0,1;1,2" throws at its second group.
            throw invalidPatternLine(boost::algorithm::join(fields, ";"));
        }
        covered |= pattern;
        patterns.push_back(pattern);
    }
    // Until it is released to the caller, unique_ptr deletes the database if initialize throws.
    std::unique_ptr<StaticPatternDatabase> database(new StaticPatternDatabase());
    database->initialize(spgs, patterns, ancestors, scc);
    return database.release();
}

DynamicPatternDatabase *FilePatternDatabase::getDynamicPatternDatabase(
    std::vector<std::string> &fields, std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    if (fields.size() < 2) {
        throw invalidPatternLine(boost::algorithm::join(fields, ";"));
    }
    int n = static_cast<int>(spgs.size());
    // The size comes from readNumber, so "d;" or "d;x" gives 0 and a database holding only the
    // empty pattern. Fields past the second are ignored.
    std::unique_ptr<DynamicPatternDatabase> database(
        new DynamicPatternDatabase(n, readNumber(fields[1]), false));
    // This overload prints two notes and does not use the sets.
    database->initialize(spgs, ancestors, scc);
    return database.release();
}

float FilePatternDatabase::h(const varset &U, bool &complete) {
    if (components.empty()) {
        return 0;
    }
    // best starts at 0, so an estimate of 0 or less wins nothing and counts no use. Ties stay with
    // the earlier component.
    float best = 0;
    int winner = -1;
    for (std::size_t k = 0; k < components.size(); k++) {
        float value = components[k]->h(U, complete);
        if (value > best) {
            best = value;
            winner = static_cast<int>(k);
        }
        // A component that sets complete ends the loop after its value is compared, so later
        // components are not asked.
        if (complete) {
            break;
        }
    }
    if (winner >= 0) {
        uses[winner]++;
    }
    return best;
}

int FilePatternDatabase::size() {
    long long total = 0;
    for (const std::unique_ptr<Heuristic> &component : components) {
        total += component->size();
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

void FilePatternDatabase::print() { printf("*** Static pattern database ***\n"); }

void FilePatternDatabase::printStatistics() {
    printf("uses,unit-filepd\n");
    for (std::size_t k = 0; k < components.size(); k++) {
        printf("statistics,%d,%d\n", static_cast<int>(k), uses[k]);
    }
}

} // namespace heuristics
