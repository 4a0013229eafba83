// Contingency tables from the AD-tree: a tree-shaped table with a level per
// queried variable, for queries whose dense table would be too large.
//
// Built as the dense tables are: the branch of each stored value of the first
// variable is made below that value's child, and the most common value's
// branch is the table of the remaining variables over all the node's records
// less every other branch. A node that keeps its records is counted from them
// by grouping them variable by variable.

#include "scoring/ADTree.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace scoring {

namespace {

// Work space of the calling thread for counting leaf lists.
struct LeafSpace {
    std::vector<int> records;
    std::vector<int> grouped;
    std::vector<int> counters;
};

LeafSpace &leafSpace() {
    thread_local LeafSpace space;
    return space;
}

} // namespace

ContingencyTableNode *ADTree::makeContab(varset variables) const {
    std::vector<int> members;
    std::size_t values = 0;
    for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
        members.push_back(static_cast<int>(v));
        values += static_cast<std::size_t>(cardinality(static_cast<int>(v)));
    }
    const int m = static_cast<int>(members.size());
    checkQuery(m);
    LeafSpace &space = leafSpace();
    if (space.counters.size() < values) {
        space.counters.resize(values);
    }
    // A data set of fewer than rMin records leaves the root a leaf-list node
    // without vary nodes; its table is counted from the leaf list like that
    // of any other such node.
    if (keepsRecords(root.count, 0)) {
        return makeContabLeafList(members.data(), m, root);
    }
    return makeContab(members.data(), m, root, 0, 0);
}

ContingencyTableNode *ADTree::makeContab(const int *vars, int m, Child node, int first, int depth) const {
    if (m == 0) {
        return new ContingencyTableNode(node.count);
    }
    const int v = vars[0];
    const int r = cardinality(v);

    std::unique_ptr<ContingencyTableNode> table(new ContingencyTableNode(r, true));
    // Counts of the other variables over all records of the node; the
    // branches of the stored values are subtracted from it below, which
    // leaves the branch of the most common value.
    std::unique_ptr<ContingencyTableNode> rest(makeContab(vars + 1, m - 1, node, first, depth));
    if (m == 1) {
        // The children's counts are all that is read of them; a value
        // without records has no child.
        std::vector<std::int32_t> counts(static_cast<std::size_t>(r));
        const int mcv = valueCounts(node, first, depth, v, counts.data());
        for (int k = 0; k < r; k++) {
            const std::int32_t c = counts[static_cast<std::size_t>(k)];
            if (k == mcv || c == 0) {
                continue;
            }
            table->children[static_cast<std::size_t>(k)] = new ContingencyTableNode(c);
            table->leafCount += 1;
            rest->count -= c;
        }
        table->leafCount += rest->leafCount;
        table->children[static_cast<std::size_t>(mcv)] = rest.release();
        return table.release();
    }
    const Child *vary = store.entries.data() + varyStart(node.start, first, v);
    int mcv = 0;
    for (int k = 0; k < r; k++) {
        const Child child = vary[k];
        if (child.count == mostCommonChild) {
            mcv = k;
            continue;
        }
        if (child.count == 0) {
            continue;
        }
        ContingencyTableNode *sub = keepsRecords(child.count, depth + 1)
                                        ? makeContabLeafList(vars + 1, m - 1, child)
                                        : makeContab(vars + 1, m - 1, child, v + 1, depth + 1);
        table->children[static_cast<std::size_t>(k)] = sub;
        table->leafCount += sub->leafCount;
        if (rest->isLeaf()) {
            rest->count -= sub->count;
        } else {
            rest->subtract(sub);
        }
    }
    table->leafCount += rest->leafCount;
    table->children[static_cast<std::size_t>(mcv)] = rest.release();
    return table.release();
}

ContingencyTableNode *ADTree::makeContabLeafList(const int *vars, int m, Child node) const {
    LeafSpace &space = leafSpace();
    const std::size_t count = static_cast<std::size_t>(node.count);
    if (space.records.size() < count) {
        space.records.resize(count);
        space.grouped.resize(count);
    }
    readRecords(node.start, [&](const auto *records) { std::copy(records, records + count, space.records.begin()); });
    return countRecords(vars, m, space.records.data(), space.grouped.data(), static_cast<int>(count),
                        space.counters.data());
}

ContingencyTableNode *ADTree::countRecords(const int *vars, int m, int *in, int *out, int count,
                                           int *counters) const {
    if (m == 0) {
        return new ContingencyTableNode(count);
    }
    const int v = vars[0];
    const int r = cardinality(v);
    std::unique_ptr<ContingencyTableNode> table(new ContingencyTableNode(r, true));
    int *counts = counters;
    std::fill(counts, counts + r, 0);
    for (int j = 0; j < count; j++) {
        counts[valueOf(static_cast<std::size_t>(in[j]), v)]++;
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
        out[counts[valueOf(static_cast<std::size_t>(in[j]), v)]++] = in[j];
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
