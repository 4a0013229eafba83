#include "scoring/ADTree.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace scoring {

// ------------------------------------------------------ ContingencyTableNode

ContingencyTableNode::ContingencyTableNode(int count) : leafCount(1), count(count) {}

ContingencyTableNode::ContingencyTableNode(int valueCount, bool /*inner*/)
    : leafCount(0), children(static_cast<std::size_t>(valueCount > 0 ? valueCount : 0), nullptr),
      count(0) {}

ContingencyTableNode::~ContingencyTableNode() {
    for (ContingencyTableNode *child : children) {
        delete child;
    }
}

void ContingencyTableNode::subtract(const ContingencyTableNode *other) {
    const std::size_t size = children.size() < other->children.size() ? children.size()
                                                                        : other->children.size();
    for (std::size_t i = 0; i < size; i++) {
        ContingencyTableNode *mine = children[i];
        const ContingencyTableNode *theirs = other->children[i];
        if (mine == nullptr || theirs == nullptr) {
            continue;
        }
        if (mine->isLeaf()) {
            mine->count -= theirs->count;
        } else {
            mine->subtract(theirs);
        }
    }
}

// -------------------------------------------------------------------- ADTree

struct ADTree::QuerySpace {
    // The queried variables, ascending.
    std::vector<int> members;
    // Two buffers of record indices for counting a leaf list.
    std::vector<int> records;
    std::vector<int> grouped;
    // One counter per value of every queried variable.
    std::vector<int> counters;
};

ADTree::ADTree(int rMin)
    : recordCount(0), rMin(rMin), root(nullptr), narrowValues(true), variableCount(0) {}

ADTree::~ADTree() { delete root; }

void ADTree::initialize(datastructures::BayesianNetwork &network,
                        datastructures::RecordFile &recordFile) {
    this->network = network;
    recordCount = recordFile.size();
    emptyVariables = varset(static_cast<std::size_t>(network.size()));
    consistentRecords = network.getConsistentRecords(recordFile);

    variableCount = consistentRecords.size();
    std::size_t largest = 0;
    for (const std::vector<varset> &values : consistentRecords) {
        largest = std::max(largest, values.size());
    }
    narrowValues = largest <= 256;
    const std::size_t cells = static_cast<std::size_t>(recordCount) * variableCount;
    std::vector<std::uint8_t>().swap(recordValues8);
    std::vector<std::int32_t>().swap(recordValues32);
    if (narrowValues) {
        recordValues8.assign(cells, 0);
    } else {
        recordValues32.assign(cells, 0);
    }
    for (std::size_t v = 0; v < variableCount; v++) {
        for (std::size_t k = 0; k < consistentRecords[v].size(); k++) {
            const varset &records = consistentRecords[v][k];
            for (std::size_t r = records.find_first(); r != varset::npos;
                 r = records.find_next(r)) {
                const std::size_t at = r * variableCount + v;
                if (narrowValues) {
                    recordValues8[at] = static_cast<std::uint8_t>(k);
                } else {
                    recordValues32[at] = static_cast<std::int32_t>(k);
                }
            }
        }
    }
}

void ADTree::createTree() {
    delete root;
    root = nullptr;
    std::vector<int> stack(static_cast<std::size_t>(recordCount));
    std::iota(stack.begin(), stack.end(), 0);
    root = makeADTree(0, stack, 0, recordCount);
}

ADNode *ADTree::makeADTree(int first, std::vector<int> &stack, std::size_t offset, int count) {
    const int n = network.size();
    if (count < rMin) {
        std::unique_ptr<ADNode> node(new ADNode(0, count));
        const int *records = stack.data() + offset;
        node->leafList.assign(records, records + count);
        return node.release();
    }
    std::unique_ptr<ADNode> node(new ADNode(n - first, count));
    for (int i = 0; i < n - first; i++) {
        node->vary[static_cast<std::size_t>(i)] = makeVaryNode(first + i, stack, offset, count);
    }
    return node.release();
}

VaryNode *ADTree::makeVaryNode(int variable, std::vector<int> &stack, std::size_t offset,
                               int count) {
    const int r = network.getCardinality(variable);
    std::unique_ptr<VaryNode> node(new VaryNode(r));
    if (r <= 0) {
        return node.release();
    }
    const std::size_t values = static_cast<std::size_t>(r);
    // Above the node's records: the count of every value, the end of every
    // value's run, then the records of the values other than the most common
    // one, grouped by value in record order.
    const std::size_t top = stack.size();
    stack.resize(top + 2 * values, 0);
    {
        int *counts = stack.data() + top;
        const int *records = stack.data() + offset;
        for (int j = 0; j < count; j++) {
            counts[valueOf(records[j], variable)]++;
        }
        // The first value of the largest count: a tie goes to the lower
        // value index.
        int largest = -1;
        for (int k = 0; k < r; k++) {
            if (counts[k] > largest) {
                largest = counts[k];
                node->mcv = k;
            }
        }
    }
    const std::size_t mcv = static_cast<std::size_t>(node->mcv);
    const std::size_t runs = top + 2 * values;
    stack.resize(runs + static_cast<std::size_t>(count - stack[top + mcv]));
    {
        const int *counts = stack.data() + top;
        int *ends = stack.data() + top + values;
        int *grouped = stack.data() + runs;
        const int *records = stack.data() + offset;
        int position = 0;
        for (int k = 0; k < r; k++) {
            ends[k] = position;
            if (k != node->mcv) {
                position += counts[k];
            }
        }
        for (int j = 0; j < count; j++) {
            const int k = valueOf(records[j], variable);
            if (k != node->mcv) {
                grouped[ends[k]++] = records[j];
            }
        }
    }
    // The children grow the stack and shrink it back; its storage may move,
    // so the runs are found by position.
    for (int k = 0; k < r; k++) {
        const int c = stack[top + static_cast<std::size_t>(k)];
        if (k != node->mcv && c > 0) {
            const int begin = stack[top + values + static_cast<std::size_t>(k)] - c;
            node->children[static_cast<std::size_t>(k)] =
                makeADTree(variable + 1, stack, runs + static_cast<std::size_t>(begin), c);
        }
    }
    stack.resize(top);
    return node.release();
}

ContingencyTableNode *ADTree::makeContab(varset variables) const {
    if (root == nullptr) {
        throw std::logic_error("The AD-tree is queried before it is built");
    }
    // Work space of the calling thread, reused between queries.
    thread_local QuerySpace space;
    space.members.clear();
    std::size_t values = 0;
    for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
        space.members.push_back(static_cast<int>(v));
        values += static_cast<std::size_t>(network.getCardinality(static_cast<int>(v)));
    }
    if (space.counters.size() < values) {
        space.counters.resize(values);
    }
    const int m = static_cast<int>(space.members.size());
    // A data set of fewer than rMin records leaves the root a leaf-list node
    // without vary nodes; its table is counted from the leaf list like that
    // of any other such node.
    if (usesLeafList(root)) {
        return makeContabLeafList(space.members.data(), m, root, space);
    }
    return makeContab(space.members.data(), m, root, -1, space);
}

ContingencyTableNode *ADTree::makeContab(const int *vars, int m, const ADNode *node, int previous,
                                         QuerySpace &space) const {
    if (m == 0) {
        return new ContingencyTableNode(node->count);
    }
    const int v = vars[0];
    const int r = network.getCardinality(v);
    const VaryNode *vary = node->vary[static_cast<std::size_t>(v - previous - 1)];

    std::unique_ptr<ContingencyTableNode> table(new ContingencyTableNode(r, true));
    // Counts of the other variables over all records of the node; the
    // branches of the stored values are subtracted from it below, which
    // leaves the branch of the most common value.
    std::unique_ptr<ContingencyTableNode> rest(makeContab(vars + 1, m - 1, node, previous, space));
    for (int k = 0; k < r; k++) {
        const ADNode *child = vary->children[static_cast<std::size_t>(k)];
        if (child == nullptr) {
            continue;
        }
        ContingencyTableNode *sub = usesLeafList(child)
                                        ? makeContabLeafList(vars + 1, m - 1, child, space)
                                        : makeContab(vars + 1, m - 1, child, v, space);
        table->children[static_cast<std::size_t>(k)] = sub;
        table->leafCount += sub->leafCount;
        if (rest->isLeaf()) {
            rest->count -= sub->count;
        } else {
            rest->subtract(sub);
        }
    }
    table->leafCount += rest->leafCount;
    table->children[static_cast<std::size_t>(vary->mcv)] = rest.release();
    return table.release();
}

ContingencyTableNode *ADTree::makeContabLeafList(const int *vars, int m, const ADNode *node,
                                                 QuerySpace &space) const {
    const std::size_t count = node->leafList.size();
    if (space.records.size() < count) {
        space.records.resize(count);
        space.grouped.resize(count);
    }
    std::copy(node->leafList.begin(), node->leafList.end(), space.records.begin());
    return countRecords(vars, m, space.records.data(), space.grouped.data(),
                        static_cast<int>(count), space.counters.data());
}

ContingencyTableNode *ADTree::countRecords(const int *vars, int m, int *in, int *out, int count,
                                           int *counters) const {
    if (m == 0) {
        return new ContingencyTableNode(count);
    }
    const int v = vars[0];
    const int r = network.getCardinality(v);
    std::unique_ptr<ContingencyTableNode> table(new ContingencyTableNode(r, true));
    int *counts = counters;
    std::fill(counts, counts + r, 0);
    for (int j = 0; j < count; j++) {
        counts[valueOf(in[j], v)]++;
    }
    if (m == 1) {
        for (int k = 0; k < r; k++) {
            if (counts[k] > 0) {
                table->children[static_cast<std::size_t>(k)] = new ContingencyTableNode(counts[k]);
                table->leafCount++;
            }
        }
        return table.release();
    }
    // Group the records by their value of v (counts become the ends of the
    // groups), then count each group by the remaining variables; `in` is
    // free to be reused by the groups once they are in `out`.
    int position = 0;
    for (int k = 0; k < r; k++) {
        const int c = counts[k];
        counts[k] = position;
        position += c;
    }
    for (int j = 0; j < count; j++) {
        out[counts[valueOf(in[j], v)]++] = in[j];
    }
    int begin = 0;
    for (int k = 0; k < r; k++) {
        const int end = counts[k];
        if (end > begin) {
            ContingencyTableNode *sub =
                countRecords(vars + 1, m - 1, out + begin, in + begin, end - begin, counters + r);
            table->children[static_cast<std::size_t>(k)] = sub;
            table->leafCount += sub->leafCount;
        }
        begin = end;
    }
    return table.release();
}

} // namespace scoring
