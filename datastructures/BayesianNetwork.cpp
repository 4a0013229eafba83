#include "datastructures/BayesianNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "datastructures/ParallelFor.h"
#include "datastructures/RecordFile.h"
#include "fileio/PrintableText.h"

namespace datastructures {

namespace {

// The length of the blocks of records that `threads` threads share: about
// four blocks per thread, so that a thread that is slowed does not hold up
// the others, and a multiple of `multiple`. One block for one thread.
std::size_t recordBlockLength(std::size_t recordCount, int threads, std::size_t multiple) {
    const std::size_t blocks = threads > 1 ? 4 * static_cast<std::size_t>(threads) : 1;
    const std::size_t length = std::max<std::size_t>(1, (recordCount + blocks - 1) / blocks);
    return (length + multiple - 1) / multiple * multiple;
}

// The records of a data file, held as Records or as text: their number, their
// field counts and their fields [from, to) in column order, as views.
class RecordFields {
public:
    explicit RecordFields(RecordFile &recordFile)
        : file(recordFile), records(recordFile.getRecords()), asText(recordFile.heldAsText()) {}

    std::size_t size() const { return asText ? static_cast<std::size_t>(file.size()) : records.size(); }
    std::size_t fieldCount(std::size_t r) const { return asText ? file.fieldCount(r) : records[r].size(); }

    // Calls field(i, text) for the fields from <= i < to of record r, which
    // has at least `to` fields.
    template <class Field> void forFields(std::size_t r, std::size_t from, std::size_t to, Field &&field) const {
        if (!asText) {
            const Record &record = records[r];
            for (std::size_t i = from; i < to; i++) {
                field(i, std::string_view(record[i]));
            }
            return;
        }
        file.forFields(r, [&](std::size_t i, std::string_view text) {
            if (i >= from) {
                field(i, text);
            }
            return i + 1 < to;
        });
    }

    std::string fieldText(std::size_t r, std::size_t i) const {
        std::string found;
        forFields(r, i, i + 1, [&](std::size_t, std::string_view text) { found.assign(text.data(), text.size()); });
        return found;
    }

private:
    const RecordFile &file;
    const std::vector<Record> &records;
    const bool asText;
};

// Throws when a record holds fewer than `fields` fields, so that no column is
// read past the end of a record. Record r stands on line r + 1 of the file,
// or r + 2 after a header line.
void requireFields(RecordFile &recordFile, std::size_t fields) {
    const RecordFields records(recordFile);
    for (std::size_t r = 0; r < records.size(); r++) {
        if (records.fieldCount(r) < fields) {
            throw std::runtime_error("The data file '" + recordFile.filename + "' has " +
                                     std::to_string(records.fieldCount(r)) + " fields on line " +
                                     std::to_string(r + (recordFile.hasHeader ? 2 : 1)) +
                                     " but the network has " + std::to_string(fields) +
                                     " variables");
        }
    }
}

// The place of `text` among values[0, count), or -1. Values are short: they
// are compared in place, without a call.
template <class Values> int findAmong(const Values &values, std::size_t count, std::string_view text) {
    for (std::size_t k = 0; k < count; k++) {
        const auto &value = values[k];
        if (value.size() != text.size()) {
            continue;
        }
        std::size_t c = 0;
        while (c < text.size() && value[c] == text[c]) {
            c++;
        }
        if (c == text.size()) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// Throws for the first field, in file order, of a value its variable does not
// know: unknown[b] is (record, variable) of block b's first such field, or
// (record count, 0) where the block has none.
void throwFirstUnknown(const RecordFields &records, const std::vector<Variable *> &variables,
                       const std::vector<std::pair<std::size_t, std::size_t> > &unknown) {
    for (const std::pair<std::size_t, std::size_t> &found : unknown) {
        if (found.first < records.size()) {
            const Variable *v = variables[found.second];
            throw std::runtime_error(
                "Unknown value '" +
                fileio::printableText(records.fieldText(found.first, static_cast<std::size_t>(v->index))) +
                "' of variable '" + fileio::printableText(v->name) + "'");
        }
    }
}

} // namespace

std::uint64_t timesParentValues(std::uint64_t rows, int cardinality, const std::string &child) {
    const std::uint64_t c = static_cast<std::uint64_t>(cardinality);
    if (c != 0 && rows > std::numeric_limits<std::uint64_t>::max() / c) {
        throw std::runtime_error("The conditional table of variable '" + fileio::printableText(child) +
                                 "' has more rows than 64 bits can count");
    }
    return rows * c;
}

// ---------------------------------------------------------------- Variable

Variable::Variable(BayesianNetwork *network, int index)
    : index(index), parents(network->size()), network(network) {}

void Variable::setValues(std::vector<std::string> newValues) {
    values.clear();
    valueIndex.clear();
    for (const std::string &text : newValues) {
        addValueIfNew(text);
    }
}

int Variable::findValue(const std::string &text) const { return findValue(std::string_view(text)); }

int Variable::findValue(std::string_view text) const {
    // A few values are found faster by comparing the texts than by hashing.
    if (values.size() <= 16) {
        return findAmong(values, values.size(), text);
    }
    std::unordered_map<std::string, int>::const_iterator it = valueIndex.find(std::string(text));
    return it == valueIndex.end() ? -1 : it->second;
}

void Variable::addValueIfNew(const std::string &value) {
    if (findValue(value) < 0) {
        valueIndex[value] = static_cast<int>(values.size());
        values.push_back(value);
    }
}

int Variable::getNextParentInstantiation(Record *instantiation) {
    int wrapped = 0;
    for (std::size_t bit = parents.size(); bit-- > 0;) {
        if (!parents[bit]) {
            continue;
        }
        Variable *p = network->get(static_cast<int>(bit));
        std::string &current = (*instantiation)[bit];
        std::unordered_map<std::string, int>::const_iterator it = p->valueIndex.find(current);
        int k = it == p->valueIndex.end() ? 0 : it->second;
        if (k < static_cast<int>(p->values.size()) - 1) {
            current = p->values[k + 1];
            return wrapped;
        }
        current = p->values.empty() ? std::string() : p->values[0];
        wrapped++;
    }
    return -1;
}

// ---------------------------------------------------------- BayesianNetwork

BayesianNetwork::BayesianNetwork() : ownsVariables(true) {}

BayesianNetwork::BayesianNetwork(int n) : ownsVariables(true) {
    for (int i = 0; i < n; i++) {
        Variable *v = new Variable(this, i);
        v->name = "Variable_" + std::to_string(i);
        nameToIndex[v->name] = i;
        variables.push_back(v);
    }
}

BayesianNetwork::BayesianNetwork(const BayesianNetwork &other)
    : name(other.name), variables(other.variables), nameToIndex(other.nameToIndex),
      ownsVariables(false) {}

BayesianNetwork::BayesianNetwork(BayesianNetwork &&other) noexcept
    : name(std::move(other.name)), variables(std::move(other.variables)),
      nameToIndex(std::move(other.nameToIndex)), ownsVariables(other.ownsVariables) {
    if (ownsVariables) {
        for (Variable *v : variables) {
            v->network = this;
        }
    }
    other.variables.clear();
    other.nameToIndex.clear();
    other.ownsVariables = true;
}

bool BayesianNetwork::releaseVariablesExcept(const std::vector<Variable *> &incoming) {
    if (!ownsVariables) {
        return false;
    }
    // A copy of this network holds (a prefix of) this network's Variables;
    // those stay alive and stay owned here.
    std::unordered_set<const Variable *> kept(incoming.begin(), incoming.end());
    bool shared = false;
    for (Variable *v : variables) {
        if (kept.count(v) != 0) {
            shared = true;
        } else {
            delete v;
        }
    }
    return shared;
}

BayesianNetwork &BayesianNetwork::operator=(const BayesianNetwork &other) {
    if (this == &other) {
        return *this;
    }
    const bool keepsOwnership = releaseVariablesExcept(other.variables);
    name = other.name;
    variables = other.variables;
    nameToIndex = other.nameToIndex;
    ownsVariables = keepsOwnership;
    return *this;
}

BayesianNetwork &BayesianNetwork::operator=(BayesianNetwork &&other) {
    if (this == &other) {
        return *this;
    }
    const bool keepsOwnership = releaseVariablesExcept(other.variables);
    name = std::move(other.name);
    variables = std::move(other.variables);
    nameToIndex = std::move(other.nameToIndex);
    ownsVariables = keepsOwnership || other.ownsVariables;
    if (other.ownsVariables) {
        for (Variable *v : variables) {
            v->network = this;
        }
    }
    other.variables.clear();
    other.nameToIndex.clear();
    other.ownsVariables = true;
    return *this;
}

BayesianNetwork::~BayesianNetwork() {
    if (ownsVariables) {
        for (Variable *v : variables) {
            delete v;
        }
    }
}

Variable *BayesianNetwork::get(std::string name) {
    if (variables.empty()) {
        throw std::runtime_error("Cannot look up the variable '" + fileio::printableText(name) +
                                 "' in a network without variables");
    }
    return variables[getVariableIndex(name)];
}

int BayesianNetwork::getVariableIndex(std::string name) {
    // operator[] enters an unknown name with index 0.
    return nameToIndex[name];
}

int BayesianNetwork::findVariableIndex(const std::string &name) const {
    std::unordered_map<std::string, int>::const_iterator it = nameToIndex.find(name);
    if (it == nameToIndex.end()) {
        return -1;
    }
    return it->second;
}

int BayesianNetwork::getMaxCardinality() const {
    int largest = 0;
    for (const Variable *v : variables) {
        int c = static_cast<int>(v->values.size());
        if (c > largest) {
            largest = c;
        }
    }
    return largest;
}

Variable *BayesianNetwork::addVariable(std::string name) {
    if (nameToIndex.find(name) != nameToIndex.end()) {
        throw std::runtime_error("Duplicate variable name: '" + fileio::printableText(name) + "'.");
    }
    nameToIndex[name] = size();
    Variable *v = new Variable(this, size());
    v->name = name;
    variables.push_back(v);
    return v;
}

void BayesianNetwork::initialize(RecordFile &recordFile, int threads) {
    const RecordFields records(recordFile);
    if (records.size() == 0) {
        throw std::runtime_error("The data file holds no records: '" + recordFile.filename + "'");
    }
    const int n = static_cast<int>(records.fieldCount(0));
    requireFields(recordFile, records.fieldCount(0));
    if (recordFile.hasHeader && recordFile.header.size() < records.fieldCount(0)) {
        throw std::runtime_error("The data file '" + recordFile.filename + "' has " +
                                 std::to_string(recordFile.header.size()) +
                                 " header fields on line 1 but " + std::to_string(n) +
                                 " fields in its first record");
    }
    printf("recordFile.getRecords()[0].size(): %d\n", n);
    for (int i = 0; i < n; i++) {
        Variable *v = new Variable(this, i);
        variables.push_back(v);
        if (recordFile.hasHeader) {
            printf("Assigning variable name: %s\n", recordFile.header[i].c_str());
            v->name = recordFile.header[i];
        } else {
            v->name = "Variable_" + std::to_string(i);
        }
        if (nameToIndex.find(v->name) != nameToIndex.end()) {
            throw std::runtime_error("Duplicate variable name: '" + fileio::printableText(v->name) + "'.");
        }
        nameToIndex[v->name] = i;
    }
    addValues(recordFile, threads);
}

std::vector<std::vector<varset> > BayesianNetwork::getConsistentRecords(RecordFile &recordFile, int threads) {
    const std::size_t recordCount = RecordFields(recordFile).size();
    const std::size_t n = variables.size();
    // The sets made side by side, variable by variable.
    std::vector<std::vector<varset> > consistent(n);
    parallelFor(n, threads, [&](std::size_t i, std::size_t) {
        consistent[i].assign(variables[i]->values.size(), varset(recordCount));
    });
    // The records' value indices come in blocks of a whole number of the
    // sets' 64-bit words, each block's from one thread: no two threads write
    // the same word.
    getValueIndices(recordFile, threads, 64, [&](std::size_t from, std::size_t to, const std::int32_t *indices) {
        for (std::size_t r = from; r < to; r++) {
            const std::int32_t *row = indices + (r - from) * n;
            for (std::size_t i = 0; i < n; i++) {
                consistent[i][static_cast<std::size_t>(row[i])].set(r);
            }
        }
    });
    return consistent;
}

void BayesianNetwork::getValueIndices(
    RecordFile &recordFile, int threads, std::size_t multiple,
    const std::function<void(std::size_t, std::size_t, const std::int32_t *)> &take) {
    const RecordFields records(recordFile);
    requireFields(recordFile, variables.size());
    const std::size_t recordCount = records.size();
    const std::size_t n = variables.size();
    // Each block is read in runs of this many records, whose indices stay in
    // the cache until they are handed over.
    const std::size_t runRecords = 256;
    const std::size_t blockRecords = recordBlockLength(recordCount, threads, multiple);
    const std::size_t blocks = (recordCount + blockRecords - 1) / blockRecords;
    std::vector<std::pair<std::size_t, std::size_t> > unknown(blocks, std::make_pair(recordCount, std::size_t(0)));
    // The values of the variables of a few values side by side, looked up in
    // place without a call or a copy of each value; a variable of more
    // values is looked up by its value map.
    const std::size_t fewValues = 16;
    std::vector<std::string> valueTexts;
    std::vector<std::size_t> firstValue(n, 0);
    for (std::size_t i = 0; i < n; i++) {
        firstValue[i] = valueTexts.size();
        if (variables[i]->values.size() <= fewValues) {
            valueTexts.insert(valueTexts.end(), variables[i]->values.begin(), variables[i]->values.end());
        }
    }
    auto lookUp = [&](std::size_t i, std::string_view text) -> int {
        const Variable *v = variables[i];
        if (v->values.size() > fewValues) {
            return v->findValue(text);
        }
        return findAmong(valueTexts.data() + firstValue[i], v->values.size(), text);
    };
    parallelFor(blocks, threads, [&](std::size_t block, std::size_t) {
        std::vector<std::int32_t> indices(runRecords * n);
        const std::size_t to = std::min(recordCount, (block + 1) * blockRecords);
        for (std::size_t from = block * blockRecords; from < to; from += runRecords) {
            const std::size_t end = std::min(to, from + runRecords);
            for (std::size_t r = from; r < end; r++) {
                std::int32_t *row = indices.data() + (r - from) * n;
                records.forFields(r, 0, n, [&](std::size_t i, std::string_view text) {
                    if (unknown[block].first < recordCount) {
                        return;
                    }
                    const int k = lookUp(i, text);
                    if (k < 0) {
                        unknown[block] = std::make_pair(r, i);
                        return;
                    }
                    row[i] = k;
                });
                if (unknown[block].first < recordCount) {
                    return;
                }
            }
            take(from, end, indices.data());
        }
    });
    throwFirstUnknown(records, variables, unknown);
}

namespace {

// The values of one column that a block of records holds and its variable
// does not know yet, in order of first appearance in the block.
class NewValues {
public:
    void add(std::string_view text) {
        if (listed.size() <= 16) {
            if (findAmong(listed, listed.size(), text) >= 0) {
                return;
            }
            listed.push_back(text);
            if (listed.size() > 16) {
                index.insert(listed.begin(), listed.end());
            }
            return;
        }
        if (index.insert(text).second) {
            listed.push_back(text);
        }
    }

    std::vector<std::string_view> listed;

private:
    // Beyond a few values, a value is found by hashing.
    std::unordered_set<std::string_view> index;
};

} // namespace

void BayesianNetwork::addValues(RecordFile &recordFile, int threads) {
    requireFields(recordFile, variables.size());
    // Blocks of records side by side note the new values of each column;
    // then each column takes its blocks' values in block order, so that a
    // variable's values keep their order of first appearance in the file.
    const RecordFields records(recordFile);
    const std::size_t recordCount = records.size();
    const std::size_t n = variables.size();
    const std::size_t blockRecords = recordBlockLength(recordCount, threads, 1);
    const std::size_t blocks = recordCount == 0 ? 0 : (recordCount + blockRecords - 1) / blockRecords;
    std::vector<std::vector<NewValues> > found(blocks);
    parallelFor(blocks, threads, [&](std::size_t block, std::size_t) {
        std::vector<NewValues> &columns = found[block];
        columns.resize(n);
        const std::size_t to = std::min(recordCount, (block + 1) * blockRecords);
        for (std::size_t r = block * blockRecords; r < to; r++) {
            records.forFields(r, 0, n, [&](std::size_t i, std::string_view text) {
                // A variable without values yet (a new network) knows none.
                const Variable *v = variables[i];
                if (v->values.empty() || v->findValue(text) < 0) {
                    columns[i].add(text);
                }
            });
        }
    });
    parallelFor(n, threads, [&](std::size_t i, std::size_t) {
        Variable *v = variables[i];
        for (const std::vector<NewValues> &columns : found) {
            for (std::string_view text : columns[i].listed) {
                if (v->findValue(text) < 0) {
                    v->addValueIfNew(std::string(text));
                }
            }
        }
    });
}

void BayesianNetwork::fixCardinalities() {
    for (Variable *v : variables) {
        if (v->values.empty()) {
            v->addValueIfNew("0");
        }
        if (v->values.size() == 1) {
            v->addValueIfNew("1");
        }
    }
}

void BayesianNetwork::setParents(std::vector<varset> &parents) {
    for (Variable *v : variables) {
        v->parents = parents[v->index];
    }
    setDefaultParentOrder();
}

void BayesianNetwork::setDefaultParentOrder() {
    for (Variable *v : variables) {
        v->parentOrder.clear();
        const int n = v->network->size();
        for (int j = 0; j < n && j < static_cast<int>(v->parents.size()); j++) {
            if (v->parents[j]) {
                v->parentOrder.push_back(j);
            }
        }
    }
}

void BayesianNetwork::updateParameterSizes() {
    const int n = size();
    for (Variable *v : variables) {
        if (static_cast<int>(v->parents.size()) < n) {
            throw std::runtime_error("The parent set of variable '" + fileio::printableText(v->name) +
                                     "' has not been set");
        }
        std::uint64_t rows = 1;
        for (int j = 0; j < n; j++) {
            if (v->parents[j]) {
                rows = timesParentValues(rows, getCardinality(j), v->name);
            }
        }
        v->parameters.clear();
        v->parameters.assign(rows, std::vector<double>(v->values.size(), 0.0));
    }
}

void BayesianNetwork::setUniformProbabilities() {
    updateParameterSizes();
    for (Variable *v : variables) {
        const std::size_t c = v->values.size();
        if (c == 0) {
            continue;
        }
        for (std::vector<double> &row : v->parameters) {
            for (double &p : row) {
                p = 1.0 / static_cast<double>(c);
            }
        }
    }
}

} // namespace datastructures
