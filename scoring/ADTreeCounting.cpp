// Counting with the AD-tree: the counts of one variable's values at a node,
// and dense tables of several variables.
//
// A dense table has a cell for every combination of values of its variables,
// the first variable's value varying slowest. It is counted down the tree:
// the block of each stored value of the first variable is counted below that
// value's child, and the most common value's block is the table of the
// remaining variables over all the node's records less every other block.
// A child that keeps its records (a leaf list) is counted from them; the last
// two variables are read off the children's stored counts directly.

#include "scoring/ADTree.h"

#include <algorithm>
#include <vector>

#include "scoring/VaryNodeCounts.h"

namespace scoring {

namespace {

// The most common value of a vary node of entries.
int mostCommonEntry(const ADTree::Child *entries, int r) {
    int mcv = 0;
    for (int k = 0; k < r; k++) {
        if (entries[k].count < 0) {
            mcv = k;
        }
    }
    return mcv;
}

// copyCounts for the entries of a vary node.
int copyEntryCounts(const ADTree::Child *entries, int r, int count, std::int32_t *counts,
                    std::int32_t *rest = nullptr) {
    int mcv = 0;
    int others = 0;
    for (int k = 0; k < r; k++) {
        const std::int32_t c = entries[k].count;
        const bool isMostCommon = c < 0;
        mcv = isMostCommon ? k : mcv;
        counts[k] = isMostCommon ? 0 : c;
        others += isMostCommon ? 0 : c;
    }
    counts[mcv] = count - others;
    if (rest != nullptr) {
        takeRow(rest, counts, static_cast<std::size_t>(r));
    }
    return mcv;
}

} // namespace

int ADTree::valueCounts(Child node, int first, int depth, int variable, std::int32_t *counts) const {
    const int r = cardinality(variable);
    const std::size_t start = varyStart(node.start, first, variable);
    if (depth + 1 == depthLimit) {
        if (keepsRecords(node.count, depth)) {
            // The node keeps its records: their values of the variable.
            std::fill(counts, counts + r, 0);
            readRecords(node.start, [&](const auto *records) {
                for (int j = 0; j < node.count; j++) {
                    counts[valueOf(records[j], variable)]++;
                }
            });
            return mostCommonOf(counts, r);
        }
        if (node.count < 0xFF) {
            return copyCounts(store.counts8.data() + start, r, node.count, counts);
        }
        if (node.count < 0xFFFF) {
            return copyCounts(store.counts16.data() + start, r, node.count, counts);
        }
        return copyCounts(store.counts32.data() + start, r, node.count, counts);
    }
    return copyEntryCounts(store.entries.data() + start, r, node.count, counts);
}

// -------------------------------------------------------------- dense tables

struct ADTree::Query {
    const int *members;
    int m;
    // cellsPer[i]: the cells of one value of members[i] (the product of the
    // cardinalities of the members after it).
    std::size_t cellsPer[64];
};

std::size_t ADTree::denseCells(const int *members, int m, std::size_t limit) const {
    if (m > 64) {
        return 0;
    }
    std::size_t cells = 1;
    for (int i = 0; i < m; i++) {
        const std::size_t r = static_cast<std::size_t>(cardinality(members[i]));
        if (r != 0 && cells > limit / r) {
            return 0;
        }
        cells *= r;
    }
    return cells <= limit ? cells : 0;
}

void ADTree::countCells(const int *members, int m, std::int32_t *cells) const {
    checkQuery(m);
    if (m == 0) {
        cells[0] = root.count;
        return;
    }
    Query q;
    q.members = members;
    q.m = m;
    q.cellsPer[m - 1] = 1;
    for (int i = m - 1; i > 0; i--) {
        q.cellsPer[i - 1] = q.cellsPer[i] * static_cast<std::size_t>(cardinality(members[i]));
    }
    if (keepsRecords(root.count, 0)) {
        const std::size_t size = q.cellsPer[0] * static_cast<std::size_t>(cardinality(members[0]));
        std::fill(cells, cells + size, 0);
        countLeafList(q, -1, root, cells, nullptr);
        return;
    }
    countNode(q, 0, root, 0, 0, cells);
}

void ADTree::countLeafList(const Query &q, int i, Child node, std::int32_t *cells, std::int32_t *rest) const {
    // The records' cells over members i+1 .. m-1; each is also taken from
    // `rest` (the most common value's block), when given.
    readRecords(node.start, [&](const auto *records) {
        for (int j = 0; j < node.count; j++) {
            const std::size_t record = records[j];
            std::size_t cell = 0;
            for (int t = i + 1; t < q.m; t++) {
                cell += static_cast<std::size_t>(valueOf(record, q.members[t])) * q.cellsPer[t];
            }
            cells[cell]++;
            if (rest != nullptr) {
                rest[cell]--;
            }
        }
    });
}

namespace {

// Adds the records of a leaf list to `row` by their value in `column` and
// takes them from `rest`.
template <class Value, class Index>
inline void countColumn(const Value *column, const Index *records, int count, std::int32_t *row,
                        std::int32_t *rest) {
    for (int j = 0; j < count; j++) {
        const std::size_t x = static_cast<std::size_t>(column[records[j]]);
        row[x]++;
        rest[x]--;
    }
}

// The same for several leaf lists that lie one after another, `total`
// records in all: list l ends before record ends[l] (the last at `total`)
// and adds to the row at cells + rows[l]. One loop over all their records
// instead of one per list: a list holds a few records, and the end of a
// loop that runs a few times, a different few each time, is rarely
// foreseen.
template <class Value, class Index>
inline void countColumnRun(const Value *column, const Index *records, std::uint32_t total,
                           const std::uint32_t *ends, const std::size_t *rows, std::int32_t *cells,
                           std::int32_t *rest) {
    std::size_t list = 0;
    for (std::uint32_t j = 0; j < total; j++) {
        // No list is empty: the next record starts the next list at most.
        list += j == ends[list];
        const std::size_t x = static_cast<std::size_t>(column[records[j]]);
        cells[rows[list] + x]++;
        rest[x]--;
    }
}

// Work space of the calling thread for runs of leaf lists.
struct RunSpace {
    std::vector<std::uint32_t> ends;
    std::vector<std::size_t> rows;
    // The values whose children keep their records, and those whose
    // children hold counts.
    std::vector<int> listed;
    std::vector<int> counted;
};

RunSpace &runSpace() {
    thread_local RunSpace space;
    return space;
}

} // namespace

void ADTree::countLastTwo(const Query &q, int i, Child node, int first, int depth, std::int32_t *cells) const {
    // The node lies above depth D - 1; its children of stored values are
    // leaf lists or nodes whose counts of w are read directly.
    const int v = q.members[i];
    const int w = q.members[i + 1];
    const int r = cardinality(v);
    const std::size_t rw = static_cast<std::size_t>(cardinality(w));
    const Child *vary = store.entries.data() + varyStart(node.start, first, v);
    // Every row starts empty; the most common value's row is then the
    // counts over all records of the node, and a child's counts fill its
    // row.
    std::fill(cells, cells + static_cast<std::size_t>(r) * rw, 0);
    std::int32_t *rest = cells + static_cast<std::size_t>(mostCommonEntry(vary, r)) * rw;
    valueCounts(node, first, depth, w, rest);
    // Where the counts of w lie in a child's vary nodes.
    const std::size_t offset = valueOffsets[static_cast<std::size_t>(w)] - valueOffsets[static_cast<std::size_t>(v + 1)];
    const bool childrenCountOnly = depth + 2 == depthLimit;
    // The values are sorted by the kind of their child without a branch per
    // value: which kind a child is can seldom be foreseen.
    RunSpace &run = runSpace();
    if (run.ends.size() < static_cast<std::size_t>(r)) {
        run.ends.resize(static_cast<std::size_t>(r));
        run.rows.resize(static_cast<std::size_t>(r));
        run.listed.resize(static_cast<std::size_t>(r));
        run.counted.resize(static_cast<std::size_t>(r));
    }
    int *listed = run.listed.data();
    int *counted = run.counted.data();
    std::size_t lists = 0;
    std::size_t counts = 0;
    const int listedBelow = keepsRecordsBelow(depth + 1);
    for (int k = 0; k < r; k++) {
        const int count = vary[k].count;
        // keepsRecords(count, depth + 1) for a child that holds records.
        const bool keeps = count < listedBelow;
        listed[lists] = k;
        counted[counts] = k;
        lists += (count > 0) & keeps;
        counts += (count > 0) & !keeps;
    }
    // The children's counts and leaf lists lie far apart: ask for all of
    // them before reading the first.
    for (std::size_t c = 0; c < counts; c++) {
        const Child child = vary[counted[c]];
        if (!childrenCountOnly) {
            __builtin_prefetch(store.entries.data() + child.start + offset);
        } else if (child.count < 0xFF) {
            __builtin_prefetch(store.counts8.data() + child.start + offset);
        } else if (child.count < 0xFFFF) {
            __builtin_prefetch(store.counts16.data() + child.start + offset);
        } else {
            __builtin_prefetch(store.counts32.data() + child.start + offset);
        }
    }
    // The children that keep their records often keep them one after
    // another (a builder makes the children of a node in value order, and
    // below depth D - 1 nothing comes between): then they are counted in
    // one run.
    bool oneRun = true;
    std::uint32_t runStart = 0;
    std::uint32_t runEnd = 0;
    if (lists > 0) {
        runStart = vary[listed[0]].start;
        runEnd = runStart;
        for (std::size_t l = 0; l < lists; l++) {
            const Child child = vary[listed[l]];
            readRecords(child.start, [](const auto *records) { __builtin_prefetch(records); });
            oneRun = oneRun & (child.start == runEnd);
            runEnd = child.start + static_cast<std::uint32_t>(child.count);
            run.ends[l] = runEnd - runStart;
            run.rows[l] = static_cast<std::size_t>(listed[l]) * rw;
        }
    }
    // The leaf lists are counted by the column of w.
    const std::size_t columnAt = static_cast<std::size_t>(w) * static_cast<std::size_t>(recordCount);
    withValues(*this, [&](const auto &, const auto &columns) {
        const auto *column = columns.data() + columnAt;
        if (lists > 0 && oneRun) {
            readRecords(runStart, [&](const auto *records) {
                countColumnRun(column, records, runEnd - runStart, run.ends.data(), run.rows.data(), cells, rest);
            });
        } else {
            for (std::size_t l = 0; l < lists; l++) {
                const Child child = vary[listed[l]];
                std::int32_t *row = cells + static_cast<std::size_t>(listed[l]) * rw;
                readRecords(child.start,
                            [&](const auto *records) { countColumn(column, records, child.count, row, rest); });
            }
        }
    });
    for (std::size_t c = 0; c < counts; c++) {
        const Child child = vary[counted[c]];
        std::int32_t *row = cells + static_cast<std::size_t>(counted[c]) * rw;
        if (childrenCountOnly) {
            const std::size_t at = child.start + offset;
            if (child.count < 0xFF) {
                copyCounts(store.counts8.data() + at, static_cast<int>(rw), child.count, row, rest);
            } else if (child.count < 0xFFFF) {
                copyCounts(store.counts16.data() + at, static_cast<int>(rw), child.count, row, rest);
            } else {
                copyCounts(store.counts32.data() + at, static_cast<int>(rw), child.count, row, rest);
            }
        } else {
            copyEntryCounts(store.entries.data() + child.start + offset, static_cast<int>(rw), child.count, row,
                            rest);
        }
    }
}

void ADTree::countNode(const Query &q, int i, Child node, int first, int depth, std::int32_t *cells) const {
    const int v = q.members[i];
    if (i + 1 == q.m) {
        valueCounts(node, first, depth, v, cells);
        return;
    }
    if (i + 2 == q.m) {
        countLastTwo(q, i, node, first, depth, cells);
        return;
    }
    // Two or more members remain, so the node lies above depth D - 1 and its
    // vary nodes describe their children.
    const int r = cardinality(v);
    const Child *vary = store.entries.data() + varyStart(node.start, first, v);
    // The most common value's block: the counts over all records of the
    // node, less those of every other value.
    const std::size_t size = q.cellsPer[i];
    std::int32_t *rest = cells + static_cast<std::size_t>(mostCommonEntry(vary, r)) * size;
    // The children's vary nodes of the next member lie far apart: ask for
    // them before the first is read.
    const int next = q.members[i + 1];
    const std::size_t nextBytes = static_cast<std::size_t>(cardinality(next)) * sizeof(Child);
    for (int k = 0; k < r; k++) {
        const Child child = vary[k];
        if (child.count > 0 && !keepsRecords(child.count, depth + 1)) {
            const char *at = reinterpret_cast<const char *>(store.entries.data() + varyStart(child.start, v + 1, next));
            for (std::size_t b = 0; b < nextBytes; b += 64) {
                __builtin_prefetch(at + b);
            }
        }
    }
    countNode(q, i + 1, node, first, depth, rest);
    const std::int32_t *pending[4];
    int pendingCount = 0;
    for (int k = 0; k < r; k++) {
        const Child child = vary[k];
        if (child.count == mostCommonChild) {
            continue;
        }
        std::int32_t *block = cells + static_cast<std::size_t>(k) * size;
        if (child.count == 0 || keepsRecords(child.count, depth + 1)) {
            for (std::size_t t = 0; t < size; t++) {
                block[t] = 0;
            }
            if (child.count != 0) {
                countLeafList(q, i, child, block, rest);
            }
            continue;
        }
        countNode(q, i + 1, child, v + 1, depth + 1, block);
        // Taken from the rest four blocks at a time: one pass over the rest
        // instead of four.
        pending[pendingCount++] = block;
        if (pendingCount == 4) {
            for (std::size_t t = 0; t < size; t++) {
                rest[t] -= (pending[0][t] + pending[1][t]) + (pending[2][t] + pending[3][t]);
            }
            pendingCount = 0;
        }
    }
    for (int b = 0; b < pendingCount; b++) {
        takeRow(rest, pending[b], size);
    }
}

} // namespace scoring
