#include "heuristics/StaticPatternDatabase.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace heuristics {

namespace {

// A table of 2^size entries, reserved at its final size.
boost::unordered_map<varset, float> newTable(int size) {
    if (size >= StaticPatternDatabase::maxPatternSize) {
        throw std::runtime_error("Pattern too large for a pattern database: '" + std::to_string(size) +
                                 "' variables.  At most " +
                                 std::to_string(StaticPatternDatabase::maxPatternSize - 1) +
                                 " are allowed.");
    }
    boost::unordered_map<varset, float> table;
    table.reserve(static_cast<std::size_t>(1) << (size < 0 ? 0 : size));
    return table;
}

} // namespace

StaticPatternDatabase::StaticPatternDatabase(int n, int patternDatabaseCount, bool random,
                                             varset &ancestors, varset &scc)
    : patternDatabaseCount(patternDatabaseCount), variableCount(n), random(random),
      ancestors(ancestors), scc(scc) {}

StaticPatternDatabase::StaticPatternDatabase(int n, int patternDatabaseCount, bool random)
    : patternDatabaseCount(patternDatabaseCount), variableCount(n), random(random),
      ancestors(n < 0 ? 0 : n), scc(n < 0 ? 0 : n) {
    scc.set();
}

StaticPatternDatabase::StaticPatternDatabase() {}

StaticPatternDatabase::~StaticPatternDatabase() {}

void StaticPatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs) {
    if (patternDatabaseCount <= 0) {
        throw std::runtime_error("Invalid number of pattern databases: '" +
                                 std::to_string(patternDatabaseCount) + "'.  It must be at least 1.");
    }
    varset start = scc;
    varset unassigned = scc;
    int total = static_cast<int>(scc.count());
    std::size_t cursor = scc.find_first();
    int limit = static_cast<int>(std::ceil(static_cast<float>(total) / patternDatabaseCount));
    int assigned = 0;
    int left = total;
    int n = variableCount;

    // Every pattern takes at least one variable while some are left, so the
    // patterns from index `total` on are empty: they draw nothing, their
    // tables hold only the empty set at 0, and they add 0 to every lookup.
    // The first of them is built; the others are only counted (size()), so
    // that a count far beyond the variables costs neither time nor memory.
    const int built = patternDatabaseCount < total + 1 ? patternDatabaseCount : total + 1;
    for (int i = 0; i < built; i++) {
        patterns.push_back(varset(n));
        varset &pattern = patterns.back();
        int size = 0;
        if (random) {
            if (left >= 1 && limit >= 1) {
                do {
                    int r = rand() % left;
                    int counted = 0;
                    for (int v = 0; v < n; v++) {
                        if (!unassigned.test(v)) {
                            continue;
                        }
                        if (counted == r) {
                            pattern.set(v);
                            unassigned.reset(v);
                            break;
                        }
                        counted++;
                    }
                    size++;
                    left--;
                } while (size < limit && left > 0);
            }
        } else if (assigned < total && limit >= 1) {
            do {
                pattern.set(cursor);
                cursor = scc.find_next(cursor);
                size++;
                assigned++;
            } while (size < limit && assigned < total);
        }
        patternDatabases.push_back(newTable(size));
        createPatternDatabase(start, patterns[i], size, spgs, patternDatabases[i]);
    }
}

void StaticPatternDatabase::initialize(std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                                       std::vector<varset> patterns, varset &ancestors,
                                       varset &scc) {
    variableCount = static_cast<int>(spgs.size());
    this->patterns = patterns;
    random = false;
    patternDatabaseCount = static_cast<int>(this->patterns.size());
    this->ancestors = ancestors;
    this->scc = scc;
    varset start = this->scc;
    for (std::size_t i = 0; i < this->patterns.size(); i++) {
        int size = static_cast<int>(this->patterns[i].count());
        patternDatabases.push_back(newTable(size));
        createPatternDatabase(start, this->patterns[i], size, spgs, patternDatabases[i]);
    }
}

void StaticPatternDatabase::createPatternDatabase(
    const varset &start, const varset &pattern, int size,
    std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
    boost::unordered_map<varset, float> &table) {
    // An entry (R, g): the pattern variables outside R have been placed last,
    // after everything in R, at least cost g.
    boost::unordered_map<varset, float> currentLayer;
    currentLayer[start] = 0;
    for (int pass = 0; pass <= size; pass++) {
        boost::unordered_map<varset, float> nextLayer;
        for (const auto &entry : currentLayer) {
            varset remaining = entry.first;
            expand(remaining, entry.second, pattern, spgs, nextLayer);
            table[pattern & ~remaining & ~ancestors] = entry.second;
        }
        currentLayer.swap(nextLayer);
    }
    for (const auto &entry : currentLayer) {
        table[pattern & ~entry.first] = entry.second;
    }
}

void StaticPatternDatabase::expand(varset &remaining, float g, const varset &pattern,
                                   std::vector<bestscorecalculators::BestScoreCalculator *> &spgs,
                                   boost::unordered_map<varset, float> &nextLayer) {
    for (int i = 0; i < variableCount; i++) {
        if (!remaining.test(i) || !pattern.test(i)) {
            continue;
        }
        remaining |= ancestors;
        // `remaining` still holds i, which no stored parent set contains.
        float cost = spgs[i]->getScore(remaining);
        float newG = addCost(g, cost);
        varset child = remaining;
        child.reset(i);
        // The least cost over every way of reaching the child. (A stored 0 is
        // a real cost, not a missing value.)
        auto found = nextLayer.find(child);
        if (found == nextLayer.end()) {
            nextLayer.emplace(child, newG);
        } else if (found->second > newG) {
            found->second = newG;
        }
    }
}

void StaticPatternDatabase::indexTables() {
    indexes.clear();
    indexes.resize(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); i++) {
        Index &index = indexes[i];
        index.outside = ~patterns[i];
        const varset &pattern = patterns[i];
        if (pattern.count() > maxIndexedPattern) {
            continue;
        }
        for (varset::size_type v = pattern.find_first(); v != varset::npos; v = pattern.find_next(v)) {
            index.members.push_back(static_cast<int>(v));
        }
        index.values.assign(std::size_t(1) << index.members.size(), 0.0f);
        index.held.assign(index.values.size(), 0);
        for (const auto &entry : patternDatabases[i]) {
            if (!entry.first.is_subset_of(pattern)) {
                // Not a key a lookup can ask for.
                continue;
            }
            std::size_t k = 0;
            for (std::size_t m = 0; m < index.members.size(); m++) {
                k |= static_cast<std::size_t>(entry.first.test(index.members[m])) << m;
            }
            index.values[k] = entry.second;
            index.held[k] = 1;
        }
        index.indexed = true;
    }
}

float StaticPatternDatabase::lookup(std::size_t i, const varset &U) {
    Index &index = indexes[i];
    std::size_t k = 0;
    if (index.indexed) {
        for (std::size_t m = 0; m < index.members.size(); m++) {
            k |= static_cast<std::size_t>(!U.test(index.members[m])) << m;
        }
        if (index.held[k] != 0) {
            return index.values[k];
        }
    }
    // The table itself (it gains an entry of 0 for a key it does not hold).
    varset &key = lookupKey;
    key = U;
    key.flip();
    key &= patterns[i];
    const float value = patternDatabases[i][key];
    if (index.indexed) {
        index.values[k] = value;
        index.held[k] = 1;
    }
    return value;
}

float StaticPatternDatabase::h(const varset &U, bool &complete) {
    if (indexes.size() != patterns.size()) {
        indexTables();
    }
    float sum = 0;
    // Patterns that were not built are empty and add nothing.
    for (std::size_t i = 0; i < patterns.size(); i++) {
        const float value = lookup(i, U);
        if (indexes[i].outside.is_subset_of(U)) {
            // One pattern holds every variable still to be placed: exact.
            complete = true;
            return value;
        }
        sum = addCost(sum, value);
    }
    return sum;
}

int StaticPatternDatabase::size() {
    long long total = 0;
    for (const boost::unordered_map<varset, float> &table : patternDatabases) {
        total += static_cast<long long>(table.size());
    }
    // Each empty pattern that was not built has a table of one entry.
    total += patternDatabaseCount - static_cast<long long>(patternDatabases.size());
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

void StaticPatternDatabase::print() {}

void StaticPatternDatabase::printStatistics() {
    printf("static pattern database does not collect statistics\n");
}

} // namespace heuristics
