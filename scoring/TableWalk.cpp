#include "scoring/TableWalk.h"

namespace scoring {

DenseWalkSpace &denseWalkSpace() {
    thread_local DenseWalkSpace space;
    return space;
}

std::size_t compactCells(const datastructures::BayesianNetwork &network, DenseWalkSpace &space, std::size_t size) {
    const std::size_t rowLength =
        static_cast<std::size_t>(network.getCardinality(space.members.back()));
    if (space.counts.size() < size) {
        space.counts.resize(size);
        space.configurations.resize(size);
    }
    if (space.rows.size() < size) {
        space.rows.resize(size);
        space.columns.resize(size);
    }
    const std::int32_t *cells = space.cells.data();
    std::int32_t *counts = space.counts.data();
    std::uint32_t *rows = space.rows.data();
    std::uint32_t *columns = space.columns.data();
    // Every cell is written at the end of the list and kept when it holds
    // records, without a branch per cell; groups of empty cells are passed
    // over at once.
    const std::size_t group = rowLength >= 16 ? 16 : 4;
    std::size_t found = 0;
    std::uint32_t row = 0;
    for (std::size_t at = 0; at < size; at += rowLength, row++) {
        const std::int32_t *cellRow = cells + at;
        std::size_t k = 0;
        for (; k + group <= rowLength; k += group) {
            std::int32_t any = 0;
            for (std::size_t j = k; j < k + group; j++) {
                any |= cellRow[j];
            }
            if (any == 0) {
                continue;
            }
            for (std::size_t j = k; j < k + group; j++) {
                counts[found] = cellRow[j];
                rows[found] = row;
                columns[found] = static_cast<std::uint32_t>(j);
                found += cellRow[j] != 0;
            }
        }
        for (; k < rowLength; k++) {
            counts[found] = cellRow[k];
            rows[found] = row;
            columns[found] = static_cast<std::uint32_t>(k);
            found += cellRow[k] != 0;
        }
    }
    return found;
}

void memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space, std::size_t size,
                          std::size_t found, int child, ParentCounts &parentCounts) {
    const int m = static_cast<int>(space.members.size());
    // Weight of each member in the configuration index (the lowest-index
    // parent varying fastest; the child's is 0), and the number of
    // configurations.
    std::uint32_t weights[64];
    std::uint32_t cardinalities[64];
    std::uint32_t configurations = 1;
    for (int i = 0; i < m; i++) {
        cardinalities[i] = static_cast<std::uint32_t>(network.getCardinality(space.members[static_cast<std::size_t>(i)]));
        weights[i] = i == child ? 0 : configurations;
        if (i != child) {
            configurations *= cardinalities[i];
        }
    }
    const int last = m - 1;
    const std::size_t rowCount = size / cardinalities[last];
    if (space.rowConfigurations.size() < rowCount) {
        space.rowConfigurations.resize(rowCount);
    }
    if (space.totals.size() < configurations) {
        space.totals.resize(configurations, 0);
        // One more: the loop below writes before it counts.
        space.firstSeen.resize(configurations + 1);
    }
    // The configuration of each row: the members before the last count like
    // the digits of an odometer.
    std::uint32_t *rowConfigurations = space.rowConfigurations.data();
    std::uint32_t digits[64] = {0};
    std::uint32_t configuration = 0;
    for (std::size_t row = 0; row < rowCount; row++) {
        rowConfigurations[row] = configuration;
        for (int d = last - 1; d >= 0; d--) {
            configuration += weights[d];
            if (++digits[d] < cardinalities[d]) {
                break;
            }
            configuration -= weights[d] * cardinalities[d];
            digits[d] = 0;
        }
    }
    // Each configuration's total, and the configurations in order of their
    // first cell.
    const std::uint32_t step = weights[last];
    const std::int32_t *counts = space.counts.data();
    const std::uint32_t *rows = space.rows.data();
    const std::uint32_t *columns = space.columns.data();
    std::int32_t *totals = space.totals.data();
    std::uint32_t *firstSeen = space.firstSeen.data();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < found; i++) {
        const std::uint32_t key = rowConfigurations[rows[i]] + columns[i] * step;
        firstSeen[seen] = key;
        seen += totals[key] == 0;
        totals[key] += counts[i];
    }
    for (std::size_t i = 0; i < seen; i++) {
        const std::uint32_t key = firstSeen[i];
        parentCounts.insertAbsent(key, totals[key]);
        totals[key] = 0;
    }
}

std::size_t denseCellLimit(int recordCount) {
    const std::size_t records = static_cast<std::size_t>(recordCount > 0 ? recordCount : 0);
    return std::min<std::size_t>(std::size_t(1) << 22, std::max<std::size_t>(std::size_t(1) << 16, 16 * records));
}

} // namespace scoring
