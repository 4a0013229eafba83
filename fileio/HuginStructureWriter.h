#ifndef BNSL_FILEIO_HUGINSTRUCTUREWRITER_H
#define BNSL_FILEIO_HUGINSTRUCTUREWRITER_H

#include <cstdio>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/Record.h"

namespace fileio {

// Writes a network with its parent sets and conditional probability tables in
// the Hugin NET text format.
class HuginStructureWriter {
public:
    // Writes the whole file. A file that cannot be opened prints the writer's
    // message and throws a runtime error naming the file; so does a table
    // whose row count does not match its parents.
    void write(datastructures::BayesianNetwork *network, std::string fileName);

    void writeVariableDescription(int variable);
    void writeRootVariable(int variable);
    void writeNonrootVariable(int variable);
    void printProbabilities(std::vector<std::vector<double> > &table, int row,
                            datastructures::Variable *variable);
    void printParents(boost::dynamic_bitset<> &parents);
    void printInstantiation(datastructures::Record *instantiation, boost::dynamic_bitset<> &set);

private:
    datastructures::BayesianNetwork *network = nullptr;
    FILE *file = nullptr;

    void checkTable(datastructures::Variable *v);
};

} // namespace fileio

#endif
