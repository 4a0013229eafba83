#ifndef BNSL_DATASTRUCTURES_BAYESIANNETWORK_H
#define BNSL_DATASTRUCTURES_BAYESIANNETWORK_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "datastructures/Record.h"
#include "datastructures/ValueList.h"

// A set of variables (bit i is variable i) or of records (bit r is record r).
typedef boost::dynamic_bitset<> varset;

namespace datastructures {

class BayesianNetwork;
class RecordFile;

// One variable of a network: its name, its values and, for the network
// writer, its parent set and conditional probability table.
class Variable {
public:
    Variable(BayesianNetwork *network, int index);

    // Replaces the value list by the distinct texts of `values`, in order of
    // first appearance.
    void setValues(std::vector<std::string> values);

    // Appends `value` to the value list, and enters it in the value map, unless
    // the map knows it already.
    void addValueIfNew(const std::string &value);

    // The index of the value `text`, or -1 when the variable has no such
    // value.
    int findValue(const std::string &text) const;
    int findValue(std::string_view text) const;

    // Advances an instantiation of this variable's parents (a record holding
    // one value text per variable of the network) to the next combination,
    // highest-index parent fastest. Returns how many inner parents wrapped
    // around, or -1 when every parent wrapped (or there are no parents).
    int getNextParentInstantiation(Record *instantiation);

    std::string name;
    int index;
    varset parents;
    std::unordered_map<std::string, int> valueIndex;
    ValueList values;
    BayesianNetwork *network;
    std::vector<std::vector<double> > parameters;
    std::vector<int> parentOrder;
    std::unordered_map<std::string, std::string> metaInformation;
};

// The row count of a conditional table of variable `child` that has `rows`
// rows, after one more parent of `cardinality` values: rows x cardinality.
// Throws "The conditional table of variable '<child>' has more rows than 64
// bits can count" when the product does not fit in 64 bits.
std::uint64_t timesParentValues(std::uint64_t rows, int cardinality, const std::string &child);

// The network model: an ordered list of variables, found by index or by name.
// The network that creates its Variables owns them. Copies (by copy
// construction or assignment) share the Variables and never delete them; they
// must not outlive the network they copy. Moving a network hands its
// Variables, and the ownership of them, to the target, so a temporary or a
// returned network can be kept by value.
class BayesianNetwork {
public:
    BayesianNetwork();
    explicit BayesianNetwork(int n);
    BayesianNetwork(const BayesianNetwork &other);
    BayesianNetwork(BayesianNetwork &&other) noexcept;
    BayesianNetwork &operator=(const BayesianNetwork &other);
    BayesianNetwork &operator=(BayesianNetwork &&other);
    ~BayesianNetwork();

    int size() const { return static_cast<int>(variables.size()); }

    // No range check: 0 <= i < size(). The non-const overload makes get(0)
    // on a non-const network choose the index, not the name.
    Variable *get(int i) { return variables[i]; }
    Variable *get(int i) const { return variables[i]; }

    // Lookup with insert-on-miss: an unknown name is entered with index 0 and
    // variable 0 is returned. Throws on a network without variables.
    Variable *get(std::string name);

    // The name's index through the same insert-on-miss lookup (0 for an
    // unknown name, which is then entered with 0).
    int getVariableIndex(std::string name);

    // The name's index without changing the name map; -1 when no variable has
    // the name.
    int findVariableIndex(const std::string &name) const;

    int getCardinality(int i) const { return static_cast<int>(variables[i]->values.size()); }
    int getMaxCardinality() const;

    // Appends a variable; throws "Duplicate variable name: '<name>'." when the
    // name is already known.
    Variable *addVariable(std::string name);

    // Builds one variable per column of the records (names from the header or
    // "Variable_<i>") with each column's distinct values in order of first
    // appearance. Throws the duplicate-name error for repeated header names.
    // With `threads` above 1, the columns are shared by that many threads.
    void initialize(RecordFile &recordFile, int threads = 1);

    // For every variable and value, the set of records that hold the value.
    std::vector<std::vector<varset> > getConsistentRecords(RecordFile &recordFile, int threads = 1);

    // Every record's values as indices into its variables' values, handed
    // over in runs of consecutive records: take(from, to, indices) receives
    // records [from, to), record from + j's index of variable i at
    // indices[j * size() + i]. The records are shared in blocks, each a
    // multiple of `multiple` records long, by up to `threads` threads; the
    // runs of one block come in record order, from one thread. A record
    // with fewer fields than the network has variables is an error, and so is
    // a value its variable does not know (the first such in file order);
    // after an error some runs may have been handed over.
    void getValueIndices(RecordFile &recordFile, int threads, std::size_t multiple,
                         const std::function<void(std::size_t, std::size_t, const std::int32_t *)> &take);

    void addValues(RecordFile &recordFile, int threads = 1);
    void fixCardinalities();
    void setParents(std::vector<varset> &parents);
    void setDefaultParentOrder();

    // Sizes every conditional table (one row per parent instantiation) and
    // fills it with zeros; throws when the row count does not fit in 64 bits.
    void updateParameterSizes();
    void setUniformProbabilities();

    std::string name;
    std::vector<Variable *> variables;
    std::unordered_map<std::string, int> nameToIndex;

private:
    // Only the network that created its Variables deletes them.
    bool ownsVariables;

    // Before this network takes over `incoming`: deletes the owned Variables
    // that `incoming` does not hold. Returns true when `incoming` holds some
    // of them (it is a copy of this network), which this network keeps owning.
    bool releaseVariablesExcept(const std::vector<Variable *> &incoming);
};

} // namespace datastructures

#endif
