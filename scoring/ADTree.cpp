#include "scoring/ADTree.h"

#include <memory>
#include <stdexcept>

namespace scoring {

namespace {

static_assert(sizeof(varset::block_type) == sizeof(std::uint64_t),
              "record sets are read as 64-bit words");

inline int popcount(std::uint64_t word) { return __builtin_popcountll(word); }

} // namespace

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

ADTree::ADTree(int rMin) : recordCount(0), rMin(rMin), root(nullptr), wordCount(0) {}

ADTree::~ADTree() { delete root; }

void ADTree::initialize(datastructures::BayesianNetwork &network,
                        datastructures::RecordFile &recordFile) {
    this->network = network;
    recordCount = recordFile.size();
    emptyVariables = varset(static_cast<std::size_t>(network.size()));
    consistentRecords = network.getConsistentRecords(recordFile);

    wordCount = (static_cast<std::size_t>(recordCount) + 63) / 64;
    valueOffset.assign(consistentRecords.size(), 0);
    std::size_t rows = 0;
    for (std::size_t v = 0; v < consistentRecords.size(); v++) {
        valueOffset[v] = rows;
        rows += consistentRecords[v].size();
    }
    consistentWords.assign(rows * wordCount, 0);
    for (std::size_t v = 0; v < consistentRecords.size(); v++) {
        for (std::size_t k = 0; k < consistentRecords[v].size(); k++) {
            boost::to_block_range(consistentRecords[v][k],
                                  consistentWords.begin() +
                                      static_cast<std::ptrdiff_t>((valueOffset[v] + k) * wordCount));
        }
    }
}

void ADTree::createTree() {
    delete root;
    root = nullptr;
    varset all(static_cast<std::size_t>(recordCount));
    all.set();
    root = makeADTree(0, all);
}

ADNode *ADTree::makeADTree(int first, const varset &records) {
    const int n = network.size();
    std::unique_ptr<ADNode> node(new ADNode(n - first, static_cast<int>(records.count())));
    if (node->count < rMin) {
        node->leafList = records;
        return node.release();
    }
    for (int i = 0; i < n - first; i++) {
        node->vary[static_cast<std::size_t>(i)] = makeVaryNode(first + i, records);
    }
    return node.release();
}

VaryNode *ADTree::makeVaryNode(int variable, const varset &records) {
    const int r = network.getCardinality(variable);
    std::unique_ptr<VaryNode> node(new VaryNode(r));
    std::vector<varset> byValue;
    std::vector<int> counts;
    byValue.reserve(static_cast<std::size_t>(r));
    int largest = -1;
    for (int k = 0; k < r; k++) {
        byValue.push_back(records & consistentRecords[variable][k]);
        counts.push_back(static_cast<int>(byValue.back().count()));
        if (counts.back() > largest) {
            largest = counts.back();
            node->mcv = k;
        }
    }
    for (int k = 0; k < r; k++) {
        if (k != node->mcv && counts[k] > 0) {
            node->children[k] = makeADTree(variable + 1, byValue[k]);
        }
    }
    return node.release();
}

ContingencyTableNode *ADTree::makeContab(varset variables) const {
    if (root == nullptr) {
        throw std::logic_error("The AD-tree is queried before it is built");
    }
    // Work space of the calling thread, reused between queries: the queried
    // variables and one record-set buffer per level of a leaf-list count.
    thread_local std::vector<int> members;
    thread_local std::vector<Word> scratch;
    members.clear();
    for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
        members.push_back(static_cast<int>(v));
    }
    const int m = static_cast<int>(members.size());
    const std::size_t needed = (members.size() + 1) * wordCount;
    if (scratch.size() < needed) {
        scratch.resize(needed);
    }
    // A data set of fewer than rMin records leaves the root a leaf-list node
    // without vary nodes; its table is counted from the leaf list like that
    // of any other such node.
    if (usesLeafList(root)) {
        return makeContabLeafList(members.data(), m, root, scratch.data());
    }
    return makeContab(members.data(), m, root, -1, scratch.data());
}

ContingencyTableNode *ADTree::makeContab(const int *vars, int m, const ADNode *node, int previous,
                                         Word *scratch) const {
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
    std::unique_ptr<ContingencyTableNode> rest(makeContab(vars + 1, m - 1, node, previous, scratch));
    for (int k = 0; k < r; k++) {
        const ADNode *child = vary->children[static_cast<std::size_t>(k)];
        if (child == nullptr) {
            continue;
        }
        ContingencyTableNode *sub = usesLeafList(child)
                                        ? makeContabLeafList(vars + 1, m - 1, child, scratch)
                                        : makeContab(vars + 1, m - 1, child, v, scratch);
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
                                                 Word *scratch) const {
    Word *records = scratch;
    std::size_t lo = wordCount;
    std::size_t hi = 0;
    if (node->leafList.size() == static_cast<std::size_t>(recordCount)) {
        boost::to_block_range(node->leafList, records);
        for (std::size_t w = 0; w < wordCount; w++) {
            if (records[w] != 0) {
                if (lo == wordCount) {
                    lo = w;
                }
                hi = w + 1;
            }
        }
    }
    if (lo > hi) {
        lo = hi;
    }
    return countRecords(vars, m, records, lo, hi, node->count, scratch + wordCount);
}

ContingencyTableNode *ADTree::countRecords(const int *vars, int m, const Word *records,
                                           std::size_t lo, std::size_t hi, int count,
                                           Word *scratch) const {
    if (m == 0) {
        return new ContingencyTableNode(count);
    }
    const int v = vars[0];
    const int r = network.getCardinality(v);
    std::unique_ptr<ContingencyTableNode> table(new ContingencyTableNode(r, true));
    int remaining = count;
    for (int k = 0; k < r && remaining > 0; k++) {
        const Word *values = valueWords(v, k);
        int c = 0;
        ContingencyTableNode *sub = nullptr;
        if (m == 1) {
            for (std::size_t w = lo; w < hi; w++) {
                c += popcount(records[w] & values[w]);
            }
            if (c > 0) {
                sub = new ContingencyTableNode(c);
            }
        } else {
            std::size_t subLo = hi;
            std::size_t subHi = hi;
            for (std::size_t w = lo; w < hi; w++) {
                const Word x = records[w] & values[w];
                scratch[w] = x;
                if (x != 0) {
                    c += popcount(x);
                    if (subLo == hi) {
                        subLo = w;
                    }
                    subHi = w + 1;
                }
            }
            if (c > 0) {
                sub = countRecords(vars + 1, m - 1, scratch, subLo, subHi, c, scratch + wordCount);
            }
        }
        if (sub != nullptr) {
            table->children[static_cast<std::size_t>(k)] = sub;
            table->leafCount += sub->leafCount;
            // Every record holds exactly one value of v: once all are
            // placed, the remaining values have none.
            remaining -= c;
        }
    }
    return table.release();
}

} // namespace scoring
