// Building the AD-tree into its flat arrays.
//
// createTree makes the arrays and has them filled; an array found too small
// is made eight times as large and the tree built again. buildTree counts the
// root's vary nodes itself and hands the subtree below each stored value of
// the root to the builders, costliest first. A builder claims blocks of the
// arrays for itself, so the nodes of several builders lie side by side
// without locks; the first write of each item is its final one. Within a
// builder, a node's records are a run of record indices on its stack: a vary
// node groups them by value above the run and makes the children from the
// groups, so the stack only grows and shrinks at its top.

#include "scoring/ADTree.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "datastructures/Memory.h"
#include "datastructures/ParallelFor.h"
#include "scoring/VaryNodeCounts.h"

namespace scoring {

namespace {

[[noreturn]] void treeTooLarge(int rMin) {
    throw std::runtime_error("The AD-tree has too many nodes for rMin '" + std::to_string(rMin) +
                             "'; a larger rMin makes it smaller.");
}

// The most items an array of the tree holds: a node's start is 32 bits.
constexpr std::size_t mostItems = 0xFFFFFFFEu;

// A builder's share of an array: it claims blocks of this many bytes (or
// the size of one node, when larger) and fills them alone.
constexpr std::size_t blockBytes = std::size_t(64) << 10;

} // namespace

// An array of the tree without room for a builder's claim.
struct ADTree::ArrayFull {};

// Builds subtrees into the tree's arrays, in blocks it claims; the blocks of
// several builders lie side by side.
// Aligned so that no two builders share a cache line: each writes its own
// stack all through the build.
struct alignas(128) ADTree::Builder {
    Builder(const ADTree &tree, Storage &store) : tree(tree), store(store) {}

    // The node of the records stack[offset .. offset + count), made for
    // first variable `first` at depth `depth` (above the depth limit).
    Child makeNode(int first, int depth, std::size_t offset, int count);

    // Fills the vary nodes of a node (entries from `start` on) from its
    // records stack[offset .. offset + count).
    void makeVaryNodes(std::uint32_t start, int first, int depth, std::size_t offset, int count);

    // The same for a node at depth D - 1: its children's counts go into
    // `counts` from `start` on.
    template <class Count>
    void makeCounts(ClaimedArray<Count> &counts, std::uint32_t start, int first, std::size_t offset, int count);

    // Room for `size` items of array `array` (in Storage order) in this
    // builder's block, a new block claimed when the block has too little;
    // returns where they start.
    template <class T> std::uint32_t take(ClaimedArray<T> &items, int array, std::size_t size) {
        Block &block = blocks[array];
        if (block.end - block.at < size) {
            if (tree.arraysFull.load(std::memory_order_relaxed)) {
                throw ArrayFull();
            }
            const std::size_t claim = std::max(blockBytes / sizeof(T), size);
            const std::size_t at = items.claim(claim);
            if (at == ClaimedArray<T>::full) {
                tree.arraysFull.store(true, std::memory_order_relaxed);
                throw ArrayFull();
            }
            block.at = at;
            block.end = at + claim;
        }
        const std::size_t start = block.at;
        block.at += size;
        return static_cast<std::uint32_t>(start);
    }

    // Appends `size` items of value 0 (a Child of count 0); returns where
    // they start. A block is claimed once and its items are zero until
    // written, so nothing is written here: the first write of each item is
    // its final one.
    template <class T> std::uint32_t appendZeros(ClaimedArray<T> &items, int array, std::size_t size) {
        return take(items, array, size);
    }

    const ADTree &tree;
    Storage &store;
    // The part of each array's claimed block not yet used.
    struct Block {
        std::size_t at = 0;
        std::size_t end = 0;
    };
    Block blocks[storageArrays];
    // Lists of record indices: a node's records are `count` entries from an
    // offset on; each vary node groups them by value above them.
    datastructures::LargeVector<int> stack;
};

ADTree::Child ADTree::Builder::makeNode(int first, int depth, std::size_t offset, int count) {
    if (tree.keepsRecords(count, depth)) {
        const int *records = stack.data() + offset;
        auto append = [&](auto &leafRecords) {
            const std::uint32_t start = take(leafRecords, 4, static_cast<std::size_t>(count));
            auto *to = leafRecords.data() + start;
            for (int j = 0; j < count; j++) {
                to[j] = static_cast<std::remove_reference_t<decltype(*to)> >(records[j]);
            }
            return Child{count, start};
        };
        return tree.narrowRecords ? append(store.leafRecords16) : append(store.leafRecords32);
    }
    const std::size_t size = tree.valueOffsets.back() - tree.valueOffsets[static_cast<std::size_t>(first)];
    if (depth + 1 == tree.depthLimit) {
        std::uint32_t start;
        if (count < 0xFF) {
            start = appendZeros(store.counts8, 1, size);
            makeCounts(store.counts8, start, first, offset, count);
        } else if (count < 0xFFFF) {
            start = appendZeros(store.counts16, 2, size);
            makeCounts(store.counts16, start, first, offset, count);
        } else {
            start = appendZeros(store.counts32, 3, size);
            makeCounts(store.counts32, start, first, offset, count);
        }
        return Child{count, start};
    }
    const std::uint32_t start = appendZeros(store.entries, 0, size);
    makeVaryNodes(start, first, depth, offset, count);
    return Child{count, start};
}

template <class Count>
void ADTree::Builder::makeCounts(ClaimedArray<Count> &counts, std::uint32_t start, int first, std::size_t offset,
                                 int count) {
    // The values of every variable from `first` on, counted in one pass
    // over the records (each record's values lie side by side), one counter
    // per value.
    const std::size_t n = tree.variableCount;
    const std::size_t *offsets = tree.valueOffsets.data();
    const std::size_t base = offsets[first];
    const std::size_t top = stack.size();
    stack.resize(top + (offsets[n] - base), 0);
    int *counters = stack.data() + top;
    const int *records = stack.data() + offset;
    withValues(tree, [&](const auto &rows, const auto &) {
        for (int j = 0; j < count; j++) {
            const auto *row = rows.data() + static_cast<std::size_t>(records[j]) * n;
            for (std::size_t v = static_cast<std::size_t>(first); v < n; v++) {
                counters[offsets[v] - base + static_cast<std::size_t>(row[v])]++;
            }
        }
    });
    for (std::size_t v = static_cast<std::size_t>(first); v < n; v++) {
        const int r = tree.cardinality(static_cast<int>(v));
        const int *valueCounts = counters + (offsets[v] - base);
        storeCounts(valueCounts, r, mostCommonOf(valueCounts, r), counts.data() + start + (offsets[v] - base));
    }
    stack.truncate(top);
}

void ADTree::Builder::makeVaryNodes(std::uint32_t start, int first, int depth, std::size_t offset, int count) {
    const int n = static_cast<int>(tree.variableCount);
    for (int v = first; v < n; v++) {
        const int r = tree.cardinality(v);
        if (r <= 0) {
            continue;
        }
        const std::size_t at = tree.varyStart(start, first, v);
        const std::size_t values = static_cast<std::size_t>(r);
        // Above the node's records: the count of every value, the end of
        // every value's run, then the records of the values other than the
        // most common one, grouped by value in record order.
        const std::size_t top = stack.size();
        stack.resize(top + 2 * values, 0);
        int mcv;
        {
            int *counts = stack.data() + top;
            const int *records = stack.data() + offset;
            for (int j = 0; j < count; j++) {
                counts[tree.valueOf(static_cast<std::size_t>(records[j]), v)]++;
            }
            mcv = mostCommonOf(counts, r);
        }
        const std::size_t runs = top + 2 * values;
        // Room for the records of every value but the most common, each written below.
        stack.resizeUnset(runs + static_cast<std::size_t>(count - stack[top + static_cast<std::size_t>(mcv)]));
        {
            const int *counts = stack.data() + top;
            int *ends = stack.data() + top + values;
            int *grouped = stack.data() + runs;
            const int *records = stack.data() + offset;
            int position = 0;
            for (int k = 0; k < r; k++) {
                ends[k] = position;
                if (k != mcv) {
                    position += counts[k];
                }
            }
            for (int j = 0; j < count; j++) {
                const int k = tree.valueOf(static_cast<std::size_t>(records[j]), v);
                if (k != mcv) {
                    grouped[ends[k]++] = records[j];
                }
            }
        }
        store.entries[at + static_cast<std::size_t>(mcv)] = Child{mostCommonChild, 0};
        // The children grow the stack and shrink it back; its storage may
        // move, so the runs are found by position.
        for (int k = 0; k < r; k++) {
            const int c = stack[top + static_cast<std::size_t>(k)];
            if (k != mcv && c > 0) {
                const int begin = stack[top + values + static_cast<std::size_t>(k)] - c;
                const Child child = makeNode(v + 1, depth + 1, runs + static_cast<std::size_t>(begin), c);
                store.entries[at + static_cast<std::size_t>(k)] = child;
            }
        }
        stack.truncate(top);
    }
}

void ADTree::createTree() { createTree(static_cast<int>(variableCount), 1); }

void ADTree::createTree(int maxQueryVariables, int threads) {
    const int n = static_cast<int>(variableCount);
    depthLimit = std::max(1, std::min(maxQueryVariables, n));
    store = Storage();
    built = false;

    // The items each array may hold; one of the two arrays of leaf lists
    // is used, the other stays empty.
    const std::size_t itemBytes[storageArrays] = {sizeof(Child), 1, 2, 4, narrowRecords ? std::size_t(2) : 4};
    // Under an address limit, each array reserves at most a sixty-fourth of
    // it at first.
    const std::size_t firstBytes = std::min(arrayBytes, datastructures::addressLimit() / 64);
    std::size_t limits[storageArrays];
    // The items an array was too small for in an earlier build.
    std::size_t needed[storageArrays];
    for (int a = 0; a < storageArrays; a++) {
        limits[a] = std::min(mostItems, std::max<std::size_t>(1, firstBytes / itemBytes[a]));
        needed[a] = 0;
    }
    for (;;) {
        // Addresses the system refuses (an address limit) are asked for in
        // smaller amounts, down to what an earlier build needed.
        auto make = [&](auto &array, int a) {
            using Array = std::remove_reference_t<decltype(array)>;
            for (;;) {
                try {
                    array = Array(limits[a]);
                    return;
                } catch (const std::bad_alloc &) {
                    if (limits[a] * itemBytes[a] <= (std::size_t(1) << 20) || limits[a] / 2 < needed[a]) {
                        throw;
                    }
                    limits[a] /= 2;
                }
            }
        };
        store = Storage();
        make(store.entries, 0);
        make(store.counts8, 1);
        make(store.counts16, 2);
        make(store.counts32, 3);
        if (narrowRecords) {
            make(store.leafRecords16, 4);
        } else {
            make(store.leafRecords32, 4);
        }
        arraysFull.store(false);
        try {
            buildTree(threads);
            built = true;
            return;
        } catch (const ArrayFull &) {
            // The arrays that had no room are made eight times as large.
            auto grow = [&](const auto &array, int a) {
                if (!array.overrun()) {
                    return;
                }
                if (limits[a] >= mostItems) {
                    store = Storage();
                    treeTooLarge(rMin);
                }
                needed[a] = limits[a] + 1;
                limits[a] = limits[a] > mostItems / 8 ? mostItems : limits[a] * 8;
            };
            grow(store.entries, 0);
            grow(store.counts8, 1);
            grow(store.counts16, 2);
            grow(store.counts32, 3);
            grow(store.leafRecords16, 4);
            grow(store.leafRecords32, 4);
        }
    }
}

void ADTree::buildTree(int threads) {
    const int n = static_cast<int>(variableCount);
    const int N = recordCount;
    if (usesLeafList(N) || depthLimit == 1) {
        // One builder for the whole tree: a leaf list, or the root's counts.
        Builder builder(*this, store);
        builder.stack.resizeUnset(static_cast<std::size_t>(N));
        std::iota(builder.stack.begin(), builder.stack.end(), 0);
        root = builder.makeNode(0, 0, 0, N);
        return;
    }

    // The root's vary nodes, counted here (variables shared by the threads,
    // each read down its column); the subtree below each of their stored
    // values is a task for the builders, the tasks in variable order.
    struct Task {
        int variable;
        int value;
        int count;
    };
    const std::size_t rootSize = valueOffsets.back();
    std::uint32_t rootStart;
    {
        Builder rootBuilder(*this, store);
        rootStart = rootBuilder.appendZeros(store.entries, 0, rootSize);
    }
    Child *rootEntries = store.entries.data() + rootStart;
    std::vector<std::vector<Task> > variableTasks(static_cast<std::size_t>(n));
    datastructures::parallelFor(variableTasks.size(), threads, [&](std::size_t v, std::size_t) {
        const int r = cardinality(static_cast<int>(v));
        if (r <= 0) {
            return;
        }
        std::vector<int> counts(static_cast<std::size_t>(r), 0);
        const std::size_t at = v * static_cast<std::size_t>(N);
        withValues(*this, [&](const auto &, const auto &columns) {
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                counts[static_cast<std::size_t>(columns[at + record])]++;
            }
        });
        const int mcv = mostCommonOf(counts.data(), r);
        rootEntries[varyStart(0, 0, static_cast<int>(v)) + static_cast<std::size_t>(mcv)] = Child{mostCommonChild, 0};
        for (int k = 0; k < r; k++) {
            if (k != mcv && counts[static_cast<std::size_t>(k)] > 0) {
                variableTasks[v].push_back({static_cast<int>(v), k, counts[static_cast<std::size_t>(k)]});
            }
        }
    });
    std::vector<Task> tasks;
    for (const std::vector<Task> &some : variableTasks) {
        tasks.insert(tasks.end(), some.begin(), some.end());
    }
    // The costliest subtrees first, so that no builder is left with one at
    // the end. Every record of a subtree is counted once for every chain of
    // up to D - 1 later variables, so a subtree costs about its records times
    // the number of such chains.
    std::vector<double> chains(static_cast<std::size_t>(n) + 1, 0.0);
    for (int later = 0; later <= n; later++) {
        double choose = 1.0;
        double sum = 0.0;
        for (int j = 1; j < depthLimit && j <= later; j++) {
            choose = choose * static_cast<double>(later - j + 1) / static_cast<double>(j);
            sum += choose;
        }
        chains[static_cast<std::size_t>(later)] = sum;
    }
    std::vector<std::size_t> order(tasks.size());
    std::iota(order.begin(), order.end(), 0);
    auto weight = [&](const Task &task) {
        return static_cast<double>(task.count) * (1.0 + chains[static_cast<std::size_t>(n - 1 - task.variable)]);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return weight(tasks[a]) > weight(tasks[b]);
    });

    const std::size_t builderCount = datastructures::parallelThreads(tasks.size(), threads);
    std::vector<std::unique_ptr<Builder> > builders;
    for (std::size_t b = 0; b < builderCount; b++) {
        builders.emplace_back(new Builder(*this, store));
    }
    // A builder's stack holds a task's records once per level below it and
    // the counters of every level: room for the largest task is made once.
    std::size_t largestTask = 0;
    for (const Task &task : tasks) {
        largestTask = std::max(largestTask, static_cast<std::size_t>(task.count));
    }
    const std::size_t stackRoom =
        (largestTask + 3 * valueOffsets.back()) * static_cast<std::size_t>(depthLimit);
    datastructures::parallelFor(order.size(), threads, [&](std::size_t i, std::size_t b) {
        Builder &builder = *builders[b];
        Task &task = tasks[order[i]];
        builder.stack.clear();
        builder.stack.reserve(stackRoom);
        const std::size_t at = static_cast<std::size_t>(task.variable) * static_cast<std::size_t>(N);
        withValues(*this, [&](const auto &, const auto &columns) {
            using Value = typename std::decay_t<decltype(columns)>::value_type;
            const Value *column = columns.data() + at;
            const Value value = static_cast<Value>(task.value);
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                if (column[record] == value) {
                    builder.stack.push_back(static_cast<int>(record));
                }
            }
        });
        rootEntries[varyStart(0, 0, task.variable) + static_cast<std::size_t>(task.value)] =
            builder.makeNode(task.variable + 1, 1, 0, task.count);
    });
    root = Child{N, rootStart};
}

} // namespace scoring
