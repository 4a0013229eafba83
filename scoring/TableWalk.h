#ifndef BNSL_SCORING_TABLEWALK_H
#define BNSL_SCORING_TABLEWALK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/ADTree.h"
#include "scoring/ParentCounts.h"

namespace scoring {

// The walk over the cells of the contingency table of a variable and its
// parents: depth first, the variables in ascending index order, the values of
// each in ascending order; every cell is given with its count and the key of
// its parent configuration.
//
// Cells of count 0 are passed over. Which cells without records a table holds
// depends on the shape of the AD-tree (its rMin), and each of them adds
// exactly 0 to every score (n ln n of 0 is 0, lgamma(a) - lgamma(a) is 0, a
// configuration without records has regret 1); visiting them would only add
// rounding steps and map entries that change with rMin, and scores must not.
//
// The key is the configuration index: for parents p1 < ... < pm with value
// indices k1 .. km and cardinalities r1 .. rm, k1 + r1 (k2 + r2 (k3 + ...)),
// the lowest-index parent varying fastest; the child never contributes. When
// the number of configurations (the product of the parents' cardinalities)
// does not fit in 64 bits, that index would wrap around and let different
// configurations collide; the walk then numbers the configurations by their
// tuple of value indices instead (0, 1, 2, ... in order of first visit), which
// keeps every configuration apart.
//
// TableWalk walks a table of ContingencyTableNodes; countConfigurations below
// walks a dense table in the same order.
class TableWalk {
public:
    // `variables` holds the parents and the child.
    TableWalk(const datastructures::BayesianNetwork &network, const varset &variables, int child)
        : childDepth(variables.size()), byTuple(false) {
        std::uint64_t product = 1;
        for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
            const int variable = static_cast<int>(v);
            const std::uint64_t r = static_cast<std::uint64_t>(network.getCardinality(variable));
            if (variable == child) {
                childDepth = members.size();
            }
            members.push_back(variable);
            cardinalities.push_back(r);
            if (variable != child && __builtin_mul_overflow(product, r, &product)) {
                byTuple = true;
            }
        }
        if (byTuple) {
            path.assign(members.size(), -1);
        }
    }

    // Calls visit(count, key) for every leaf of `table` with a count above 0,
    // children in ascending value order, null children skipped.
    template <class Visit> void run(const ContingencyTableNode *table, Visit &&visit) {
        walk(table, 0, 0, 1, visit);
    }

private:
    template <class Visit>
    void walk(const ContingencyTableNode *node, std::size_t depth, std::uint64_t index,
              std::uint64_t stride, Visit &visit) {
        if (node->isLeaf()) {
            if (node->count == 0) {
                return;
            }
            if (byTuple) {
                index = ids.emplace(path, static_cast<std::uint64_t>(ids.size())).first->second;
            }
            visit(node->count, index);
            return;
        }
        const bool isChild = depth == childDepth;
        for (std::size_t k = 0; k < node->children.size(); k++) {
            const ContingencyTableNode *child = node->children[k];
            if (child == nullptr) {
                continue;
            }
            if (isChild) {
                walk(child, depth + 1, index, stride, visit);
            } else if (byTuple) {
                path[depth] = static_cast<int>(k);
                walk(child, depth + 1, 0, 1, visit);
            } else {
                walk(child, depth + 1, index + k * stride, stride * cardinalities[depth], visit);
            }
        }
    }

    std::vector<int> members;
    std::vector<std::uint64_t> cardinalities;
    // Position of the child among the members.
    std::size_t childDepth;
    bool byTuple;
    std::vector<int> path;
    std::map<std::vector<int>, std::uint64_t> ids;
};

// The work space of one thread for dense tables, reused from one table to
// the next.
struct DenseWalkSpace {
    std::vector<int> members;
    std::vector<std::int32_t> cells;
    // The cells of count above 0, in walk order: count and configuration.
    std::vector<std::int32_t> counts;
    std::vector<std::uint32_t> configurations;
    // Per configuration index: its total (0 between tables).
    std::vector<std::int32_t> totals;
    // The configurations in order of their first cell.
    std::vector<std::uint32_t> firstSeen;
    // For walking one table with each member as the child in turn: the
    // part of the configuration of each place in a row and of each block,
    // the total of each place, and per row of a block the places of 64 that
    // hold records and the places it holds first (64 to a word).
    std::vector<std::uint32_t> rowConfigurations;
    std::vector<std::uint32_t> blockConfigurations;
    std::vector<std::int32_t> placeTotals;
    std::vector<std::uint64_t> seenWords;
    // The configurations found for one member: index and total.
    std::vector<std::uint64_t> items;
};

DenseWalkSpace &denseWalkSpace();

// The largest dense table: beyond it (or beyond a number of cells well above
// the number of records, where most cells would be empty) a table is built
// as ContingencyTableNodes instead.
std::size_t denseCellLimit(int recordCount);

// Appends the cells of count above 0 among row[0 .. length) to `counts` from
// `found` on, and with Keys their configurations to `keys` (the row's first
// cell's is `configuration`, each next cell's `step` more); returns the new
// end. The cells are written without a branch per cell, whose outcome would
// be hard to foresee; groups of cells that are all empty (in a table much
// larger than the data, most are) are passed over at once.
template <bool Keys>
inline std::size_t compactRow(const std::int32_t *row, std::size_t length, std::uint32_t configuration,
                              std::uint32_t step, std::int32_t *counts, std::uint32_t *keys, std::size_t found) {
    std::size_t k = 0;
    if (length >= 16) {
        for (; k + 16 <= length; k += 16) {
            std::int32_t any = 0;
            for (std::size_t j = k; j < k + 16; j++) {
                any |= row[j];
            }
            if (any == 0) {
                configuration += 16 * step;
                continue;
            }
            for (std::size_t j = k; j < k + 16; j++, configuration += step) {
                const std::int32_t count = row[j];
                counts[found] = count;
                if (Keys) {
                    keys[found] = configuration;
                }
                found += count != 0;
            }
        }
    } else {
        for (; k + 4 <= length; k += 4, configuration += 4 * step) {
            const std::int32_t *four = row + k;
            if ((four[0] | four[1] | four[2] | four[3]) == 0) {
                continue;
            }
            for (std::uint32_t j = 0; j < 4; j++) {
                counts[found] = four[j];
                if (Keys) {
                    keys[found] = configuration + j * step;
                }
                found += four[j] != 0;
            }
        }
    }
    for (; k < length; k++, configuration += step) {
        const std::int32_t count = row[k];
        counts[found] = count;
        if (Keys) {
            keys[found] = configuration;
        }
        found += count != 0;
    }
    return found;
}

// The dense part of countConfigurations: space.cells holds the table of
// space.members (ascending variable indices, the first varying slowest),
// `size` cells.
template <class Visit>
Visit walkDense(const datastructures::BayesianNetwork &network, DenseWalkSpace &space, std::size_t size, int child,
                ParentCounts &parentCounts, Visit visit) {
    const std::int32_t *cells = space.cells.data();
    const int m = static_cast<int>(space.members.size());
    if (m == 0) {
        if (cells[0] != 0) {
            parentCounts.insertAbsent(0, cells[0]);
            visit(static_cast<int>(cells[0]));
        }
        return visit;
    }
    // Weight of each member in the configuration index, and the number of
    // configurations (at most the number of cells).
    std::uint32_t weights[64];
    int cardinalities[64];
    std::uint32_t configurations = 1;
    for (int i = 0; i < m; i++) {
        const int variable = space.members[static_cast<std::size_t>(i)];
        cardinalities[i] = network.getCardinality(variable);
        weights[i] = variable == child ? 0 : configurations;
        if (variable != child) {
            configurations *= static_cast<std::uint32_t>(cardinalities[i]);
        }
    }
    if (space.counts.size() < size) {
        space.counts.resize(size);
    }
    if (space.configurations.size() < size) {
        space.configurations.resize(size);
    }
    if (space.totals.size() < configurations) {
        space.totals.resize(configurations, 0);
        // One more: the loops below write before they count.
        space.firstSeen.resize(configurations + 1);
    }
    std::int32_t *counts = space.counts.data();
    std::uint32_t *keys = space.configurations.data();
    std::int32_t *totals = space.totals.data();
    std::uint32_t *firstSeen = space.firstSeen.data();
    std::size_t found = 0;
    std::size_t seen = 0;

    // Rows of the last member's values; the members before it count like
    // the digits of an odometer.
    const int last = m - 1;
    const std::size_t rowLength = static_cast<std::size_t>(cardinalities[last]);
    const std::uint32_t step = weights[last];
    // With the child last, a row is one configuration, met in no other row:
    // its total is the row's sum, and it is first seen at its row.
    const bool childLast = space.members[static_cast<std::size_t>(last)] == child;
    int digits[64] = {0};
    std::uint32_t rowConfiguration = 0;
    for (std::size_t row = 0; row < size; row += rowLength) {
        const std::int32_t *cellRow = cells + row;
        if (childLast) {
            const std::size_t begin = found;
            found = compactRow<false>(cellRow, rowLength, 0, 0, counts, nullptr, found);
            std::int32_t total = 0;
            for (std::size_t i = begin; i < found; i++) {
                total += counts[i];
            }
            firstSeen[seen] = rowConfiguration;
            totals[rowConfiguration] = total;
            seen += total != 0;
        } else {
            found = compactRow<true>(cellRow, rowLength, rowConfiguration, step, counts, keys, found);
        }
        for (int d = last - 1; d >= 0; d--) {
            rowConfiguration += weights[d];
            if (++digits[d] < cardinalities[d]) {
                break;
            }
            rowConfiguration -= weights[d] * static_cast<std::uint32_t>(cardinalities[d]);
            digits[d] = 0;
        }
    }

    if (childLast) {
        for (std::size_t i = 0; i < found; i++) {
            visit(static_cast<int>(counts[i]));
        }
    } else {
        // Each configuration's total, and the configurations in order of
        // their first cell.
        for (std::size_t i = 0; i < found; i++) {
            const std::uint32_t key = keys[i];
            firstSeen[seen] = key;
            seen += totals[key] == 0;
            totals[key] += counts[i];
            visit(static_cast<int>(counts[i]));
        }
    }
    for (std::size_t i = 0; i < seen; i++) {
        const std::uint32_t key = firstSeen[i];
        parentCounts.insertAbsent(key, totals[key]);
        totals[key] = 0;
    }
    return visit;
}

// The cells of count above 0 of the dense table in space.cells (`size`
// cells), in walk order, into space.counts; returns their number. They are
// the same whichever member is the child.
std::size_t compactCells(DenseWalkSpace &space, std::size_t size);

// The configurations of the members other than space.members[child] that
// hold records, with their totals, from the dense table in space.cells
// (`size` cells over space.members): into space.items, each as its index in
// the upper 32 bits and its total in the lower, in the order in which
// walkDense inserts them into its map when that member is the child.
// Returns their number.
std::size_t memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space,
                                 std::size_t size, int child);

// The widest vectors, in bits, that compactCells and memberConfigurations
// use on this processor: 512, 256 or 128.
int tableVectorBits();

// compactCells and memberConfigurations with vectors of `bits` bits, at
// most tableVectorBits(); each width gives the same results.
std::size_t compactCells(DenseWalkSpace &space, std::size_t size, int bits);
std::size_t memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space,
                                 std::size_t size, int child, int bits);

// Counts the table of `variables` (the child and its parents) through the
// tree and walks it as TableWalk does: calls visit(c) for every cell of count
// c > 0, in walk order, and adds c to the cell's configuration in
// `parentCounts` (passed empty), where each configuration is inserted at its
// first cell. Returns `visit` as the walk leaves it.
template <class Visit>
Visit countConfigurations(const ADTree &tree, const datastructures::BayesianNetwork &network,
                          const varset &variables, int child, ParentCounts &parentCounts, Visit visit) {
    DenseWalkSpace &space = denseWalkSpace();
    space.members.clear();
    for (std::size_t v = variables.find_first(); v != varset::npos; v = variables.find_next(v)) {
        space.members.push_back(static_cast<int>(v));
    }
    const int m = static_cast<int>(space.members.size());
    const std::size_t size = tree.denseCells(space.members.data(), m, denseCellLimit(tree.recordCount));
    if (size == 0 || !parentCounts.empty()) {
        std::unique_ptr<ContingencyTableNode> table(tree.makeContab(variables));
        TableWalk walk(network, variables, child);
        walk.run(table.get(), [&](int count, std::uint64_t configuration) {
            parentCounts[configuration] += count;
            visit(count);
        });
        return visit;
    }
    if (space.cells.size() < size) {
        space.cells.resize(size);
    }
    tree.countCells(space.members.data(), m, space.cells.data());
    return walkDense(network, space, size, child, parentCounts, visit);
}

} // namespace scoring

#endif
