/*
 * Writes a network's nodes and conditional tables as Hugin NET text. write stores the network and
 * the open FILE in members that the other methods use, so they only work inside a write call.
 * Every table is checked before the file is opened. The file then gets one node block per
 * variable, followed by one potential block per variable: plain for a root, conditional for a
 * variable with parents. Progress messages also go to standard output.
 */
#include "fileio/HuginStructureWriter.h"

#include <cstdint>
#include <stdexcept>

namespace fileio {

using datastructures::Record;
using datastructures::Variable;

namespace {

int parentCount(const Variable *v) {
    return static_cast<std::uint8_t>(v->parents.count());
}

// The value index of `text` for variable p, without entering unknown texts.
int valueIndexOf(const Variable *p, const std::string &text) {
    std::unordered_map<std::string, int>::const_iterator it = p->valueIndex.find(text);
    if (it == p->valueIndex.end()) {
        throw std::runtime_error("Unknown value '" + text + "' of variable '" + p->name + "'");
    }
    return it->second;
}

} // namespace

void HuginStructureWriter::checkTable(Variable *v) {
    // Rows are the product of the parents' cardinalities: parents of 2 and 3 values need 2 * 3 = 6
    // rows.
    std::uint64_t rows = 1;
    for (int j : v->parentOrder) {
        // Rows are found through the parents' value maps; a value list that
        // its map does not index (placeholder values) cannot address them.
        const Variable *p = network->get(j);
        for (std::size_t k = 0; k < p->values.size(); k++) {
            std::unordered_map<std::string, int>::const_iterator it =
                p->valueIndex.find(p->values[k]);
            // A value that maps to a different index would address another parent's row, so it is
            // rejected as well.
            if (it == p->valueIndex.end() || it->second != static_cast<int>(k)) {
                throw std::runtime_error("The value map of variable '" + p->name +
                                         "' does not index its value '" + p->values[k] + "'");
            }
        }
        rows = datastructures::timesParentValues(rows, network->getCardinality(j), v->name);
    }
    if (v->parameters.size() != rows) {
        throw std::runtime_error("The conditional table of variable '" + v->name + "' has " +
                                 std::to_string(v->parameters.size()) + " rows, its parents need " +
                                 std::to_string(rows));
    }
    // printProbabilities reads values.size() entries of a row, so a shorter row would be read past
    // its end.
    for (const std::vector<double> &row : v->parameters) {
        if (row.size() < v->values.size()) {
            throw std::runtime_error("A row of the conditional table of variable '" + v->name +
                                     "' is shorter than its value list");
        }
    }
}

void HuginStructureWriter::write(datastructures::BayesianNetwork *net, std::string fileName) {
    network = net;
    const int n = network->size();
    // All checks run before fopen, so a bad table throws before the file is created or truncated.
    for (int i = 0; i < n; i++) {
        checkTable(network->get(i));
    }

    // "w" truncates an existing file.
    file = fopen(fileName.c_str(), "w");
    if (file == nullptr) {
        // Prints a message to standard output before throwing.
        printf("書き込みに失敗しているらしい. こちらは unit-netwriter\n");
        throw std::runtime_error("Could not open the network file: '" + fileName + "'");
    }
    try {
        printf("output file = %s\n", fileName.c_str());
        fprintf(file, "net {}\n");
        printf("check1, i_max = %d\n", n);
        for (int i = 0; i < n; i++) {
            writeVariableDescription(i);
        }
        printf("write the parents\n");
        for (int i = 0; i < n; i++) {
            Variable *v = network->get(i);
            // A variable with parents gets a conditional potential; a root gets a plain one.
            if (parentCount(v) != 0) {
                writeNonrootVariable(i);
            } else {
                printf("root = %d\n", i);
                writeRootVariable(i);
            }
        }
        for (int i = 0; i < n; i++) {
            printf("node_%d:  number of parents %d\n", i, parentCount(network->get(i)));
        }
    } catch (...) {
        // Whatever stops the writing midway, the file is still closed.
        fclose(file);
        file = nullptr;
        throw;
    }
    // ferror is read before fclose releases the stream. A failing fclose, which can be a failed
    // flush of buffered output, also counts as a failed write.
    const bool failed = ferror(file) != 0;
    const bool closeFailed = fclose(file) != 0;
    file = nullptr;
    if (failed || closeFailed) {
        throw std::runtime_error("Could not write the network file: '" + fileName + "'");
    }
}

void HuginStructureWriter::writeVariableDescription(int variable) {
    Variable *v = network->get(variable);
    printf("start writeVariableDescription\n");
    fprintf(file, "node %s { \n states = ( ", v->name.c_str());
    printf("writeVariableDescription___before for\n");
    for (const std::string &value : v->values) {
        fprintf(file, "\"%s\" ", value.c_str());
    }
    fprintf(file, ");\n");
    fprintf(file, "}\n");
}

void HuginStructureWriter::writeRootVariable(int variable) {
    Variable *v = network->get(variable);
    // A root's table is printed from row 0, which must exist.
    if (v->parameters.empty()) {
        throw std::runtime_error("The conditional table of variable '" + v->name +
                                 "' has not been sized");
    }
    fprintf(file, "potential ( %s ) {\n", v->name.c_str());
    fprintf(file, " data = (");
    printProbabilities(v->parameters, 0, v);
    fprintf(file, ");\n");
    fprintf(file, "}\n");
}

void HuginStructureWriter::writeNonrootVariable(int variable) {
    Variable *v = network->get(variable);
    const int n = network->size();
    const int c = parentCount(v);

    fprintf(file, "potential ( %s | ", v->name.c_str());
    printParents(v->parents);
    fprintf(file, " ) {\n");
    fprintf(file, " data = ");

    // The record holds one text per variable. Parents start at their first value; the other
    // entries stay empty and are never read.
    Record instantiation;
    for (int j = 0; j < n; j++) {
        instantiation.push_back("");
    }
    for (int j = 0; j < n && j < static_cast<int>(v->parents.size()); j++) {
        if (v->parents[j]) {
            Variable *p = network->get(j);
            instantiation[j] = p->values.empty() ? std::string() : p->values[0];
        }
    }

    // Opens one parenthesis level per parent, plus one.
    for (int k = 0; k < c + 1; k++) {
        fprintf(file, "(");
    }
    const std::size_t rows = v->parameters.size();
    for (std::size_t step = 0; step < rows; step++) {
        // Mixed-radix row index with the first parent in parentOrder varying fastest. With parents
        // of 2 and 3 values at value indices 1 and 2, the row is 1 + 2 * 2 = 5.
        std::uint64_t row = 0;
        std::uint64_t stride = 1;
        for (int j : v->parentOrder) {
            Variable *p = network->get(j);
            row += static_cast<std::uint64_t>(valueIndexOf(p, instantiation[j])) * stride;
            stride *= static_cast<std::uint64_t>(p->values.size());
        }
        printProbabilities(v->parameters, static_cast<int>(row), v);
        // Advances the instantiation. A non-negative result closes and reopens that many levels
        // plus one, which starts the next parenthesized group.
        int wrapped = v->getNextParentInstantiation(&instantiation);
        if (wrapped >= 0) {
            for (int k = 0; k < wrapped + 1; k++) {
                fprintf(file, ")");
            }
            for (int k = 0; k < wrapped + 1; k++) {
                fprintf(file, "(");
            }
        }
    }
    // Closes the levels opened before the first row.
    for (int k = 0; k < c + 1; k++) {
        fprintf(file, ")");
    }
    fprintf(file, ";\n");
    fprintf(file, "}\n");
}

void HuginStructureWriter::printProbabilities(std::vector<std::vector<double> > &table, int row,
                                              Variable *variable) {
    // Only the first values.size() entries of the row are printed, each to two decimals and
    // separated by spaces.
    const std::size_t c = variable->values.size();
    char buffer[1024];
    for (std::size_t k = 0; k < c; k++) {
        snprintf(buffer, sizeof buffer, "%.2f", table[row][k]);
        if (k > 0) {
            fprintf(file, " ");
        }
        fprintf(file, "%s", buffer);
    }
}

void HuginStructureWriter::printParents(boost::dynamic_bitset<> &parents) {
    const int n = network->size();
    // Parent names are printed in variable index order, each followed by a space.
    for (int j = 0; j < n && j < static_cast<int>(parents.size()); j++) {
        if (parents[j]) {
            fprintf(file, "%s ", network->get(j)->name.c_str());
        }
    }
}

// Prints the texts of the variables in `set` as a comma-separated list, up to the shorter of the
// set and the record.
void HuginStructureWriter::printInstantiation(Record *instantiation, boost::dynamic_bitset<> &set) {
    bool first = true;
    for (std::size_t j = 0; j < set.size() && j < instantiation->size(); j++) {
        if (set[j]) {
            fprintf(file, first ? "%s" : ",%s", (*instantiation)[j].c_str());
            first = false;
        }
    }
}

} // namespace fileio
