#include "scoring/ADTree.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "datastructures/Memory.h"
#include "datastructures/ParallelFor.h"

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

// ------------------------------------------------------------------ building

namespace {

// The first value of the largest count: a tie goes to the lower value index.
int mostCommonOf(const int *counts, int r) {
    int largest = -1;
    int mcv = -1;
    for (int k = 0; k < r; k++) {
        if (counts[k] > largest) {
            largest = counts[k];
            mcv = k;
        }
    }
    return mcv;
}

[[noreturn]] void treeTooLarge(int rMin) {
    throw std::runtime_error("The AD-tree has too many nodes for rMin '" + std::to_string(rMin) +
                             "'; a larger rMin makes it smaller.");
}

// The most items an array of the tree holds: a node's start is 32 bits.
constexpr std::size_t mostItems = 0xFFFFFFFEu;

// A builder's share of an array: it claims blocks of this many bytes (or
// the size of one node, when larger) and fills them alone.
constexpr std::size_t blockBytes = std::size_t(64) << 10;

// The addresses first set aside for an array: ample for most trees, and
// only addresses until written.
constexpr std::size_t firstArrayBytes = std::size_t(1) << 30;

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
    if (tree.narrowValues) {
        const std::uint8_t *values = tree.recordValues8.data();
        for (int j = 0; j < count; j++) {
            const std::uint8_t *row = values + static_cast<std::size_t>(records[j]) * n;
            for (std::size_t v = static_cast<std::size_t>(first); v < n; v++) {
                counters[offsets[v] - base + row[v]]++;
            }
        }
    } else {
        const std::int32_t *values = tree.recordValues32.data();
        for (int j = 0; j < count; j++) {
            const std::int32_t *row = values + static_cast<std::size_t>(records[j]) * n;
            for (std::size_t v = static_cast<std::size_t>(first); v < n; v++) {
                counters[offsets[v] - base + static_cast<std::size_t>(row[v])]++;
            }
        }
    }
    for (std::size_t v = static_cast<std::size_t>(first); v < n; v++) {
        const int r = tree.cardinality(static_cast<int>(v));
        const int *valueCounts = counters + (offsets[v] - base);
        const int mcv = mostCommonOf(valueCounts, r);
        Count *out = counts.data() + start + (offsets[v] - base);
        for (int k = 0; k < r; k++) {
            out[k] = k == mcv ? static_cast<Count>(~Count(0)) : static_cast<Count>(valueCounts[k]);
        }
    }
    stack.resize(top);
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
        stack.resize(runs + static_cast<std::size_t>(count - stack[top + static_cast<std::size_t>(mcv)]));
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
        stack.resize(top);
    }
}

// -------------------------------------------------------------------- ADTree

ADTree::ADTree(int rMin)
    : arrayBytes(firstArrayBytes), recordCount(0), rMin(rMin), arraysFull(false), narrowValues(true),
      narrowRecords(true), variableCount(0), valueOffsets(1, 0), depthLimit(0), root{0, 0}, built(false) {}

void ADTree::initialize(datastructures::BayesianNetwork &network, datastructures::RecordFile &recordFile,
                        int threads) {
    this->network = network;
    recordCount = recordFile.size();
    emptyVariables = varset(static_cast<std::size_t>(network.size()));

    variableCount = static_cast<std::size_t>(network.size());
    cardinalities.assign(variableCount, 0);
    valueOffsets.assign(variableCount + 1, 0);
    std::size_t largest = 0;
    for (std::size_t v = 0; v < variableCount; v++) {
        const std::size_t values = static_cast<std::size_t>(network.getCardinality(static_cast<int>(v)));
        largest = std::max(largest, values);
        cardinalities[v] = static_cast<int>(values);
        valueOffsets[v + 1] = valueOffsets[v] + values;
    }
    narrowValues = largest <= 256;
    narrowRecords = recordCount <= 0x10000;
    const std::size_t cells = static_cast<std::size_t>(recordCount) * variableCount;
    datastructures::LargeVector<std::uint8_t>().swap(recordValues8);
    datastructures::LargeVector<std::int32_t>().swap(recordValues32);
    datastructures::LargeVector<std::uint8_t>().swap(columnValues8);
    datastructures::LargeVector<std::int32_t>().swap(columnValues32);
    // Left unset: every record's every value is written below, by the
    // thread that reads the record.
    if (narrowValues) {
        recordValues8.resize(cells);
        columnValues8.resize(cells);
        datastructures::populateSideBySide({{recordValues8.data(), cells}, {columnValues8.data(), cells}}, threads);
    } else {
        recordValues32.resize(cells);
        columnValues32.resize(cells);
        const std::size_t bytes = cells * sizeof(std::int32_t);
        datastructures::populateSideBySide({{recordValues32.data(), bytes}, {columnValues32.data(), bytes}}, threads);
    }
    // The records are read in blocks side by side, each run of them written
    // to the rows and, a column at a time, to the columns.
    const std::size_t N = static_cast<std::size_t>(recordCount);
    const std::size_t n = variableCount;
    auto put = [&](auto &rows, auto &columns, std::size_t from, std::size_t to, const std::int32_t *indices) {
        using Value = typename std::remove_reference_t<decltype(rows)>::value_type;
        const std::size_t count = to - from;
        Value *row = rows.data() + from * n;
        for (std::size_t j = 0; j < count * n; j++) {
            row[j] = static_cast<Value>(indices[j]);
        }
        for (std::size_t v = 0; v < n; v++) {
            Value *column = columns.data() + v * N + from;
            for (std::size_t j = 0; j < count; j++) {
                column[j] = static_cast<Value>(indices[j * n + v]);
            }
        }
    };
    network.getValueIndices(recordFile, threads, 64,
                            [&](std::size_t from, std::size_t to, const std::int32_t *indices) {
                                if (narrowValues) {
                                    put(recordValues8, columnValues8, from, to, indices);
                                } else {
                                    put(recordValues32, columnValues32, from, to, indices);
                                }
                            });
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
        builder.stack.resize(static_cast<std::size_t>(N));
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
        if (narrowValues) {
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                counts[columnValues8[at + record]]++;
            }
        } else {
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                counts[static_cast<std::size_t>(columnValues32[at + record])]++;
            }
        }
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
        if (narrowValues) {
            const std::uint8_t *column = columnValues8.data() + at;
            const std::uint8_t value = static_cast<std::uint8_t>(task.value);
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                if (column[record] == value) {
                    builder.stack.push_back(static_cast<int>(record));
                }
            }
        } else {
            const std::int32_t *column = columnValues32.data() + at;
            for (std::size_t record = 0; record < static_cast<std::size_t>(N); record++) {
                if (column[record] == task.value) {
                    builder.stack.push_back(static_cast<int>(record));
                }
            }
        }
        rootEntries[varyStart(0, 0, task.variable) + static_cast<std::size_t>(task.value)] =
            builder.makeNode(task.variable + 1, 1, 0, task.count);
    });
    root = Child{N, rootStart};
}

ADTree::NodeView ADTree::getRoot() const {
    if (!built) {
        throw std::logic_error("The AD-tree is read before it is built");
    }
    return NodeView(this, root, 0, 0);
}

void ADTree::checkQuery(int m) const {
    if (!built) {
        throw std::logic_error("The AD-tree is queried before it is built");
    }
    if (m > depthLimit) {
        throw std::logic_error("The AD-tree is queried for more variables than it was built for");
    }
}

namespace {

// Takes `size` counts of `row` from `rest`.
inline void takeRow(std::int32_t *rest, const std::int32_t *row, std::size_t size) {
    for (std::size_t t = 0; t < size; t++) {
        rest[t] -= row[t];
    }
}

#ifdef __SSE2__
// copyCounts for rows of 16 byte slots and more, sixteen at a time: the
// slots of the many-valued variables of large data sets are mostly bytes.
int copyWideByteCounts(const std::uint8_t *slots, int r, int count, std::int32_t *counts, std::int32_t *rest) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mostCommonSlots = _mm_set1_epi8(-1);
    int mcv = 0;
    int others = 0;
    int k = 0;
    for (; k + 16 <= r; k += 16) {
        const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + k));
        const __m128i isMostCommon = _mm_cmpeq_epi8(slot, mostCommonSlots);
        const unsigned most = static_cast<unsigned>(_mm_movemask_epi8(isMostCommon));
        if (most != 0) {
            mcv = k + 31 - __builtin_clz(most);
        }
        const __m128i c = _mm_andnot_si128(isMostCommon, slot);
        const __m128i sums = _mm_sad_epu8(c, zero);
        others += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        const __m128i low = _mm_unpacklo_epi8(c, zero);
        const __m128i high = _mm_unpackhi_epi8(c, zero);
        const __m128i quarters[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                     _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int j = 0; j < 4; j++) {
            __m128i *to = reinterpret_cast<__m128i *>(counts + k + 4 * j);
            _mm_storeu_si128(to, quarters[j]);
            if (rest != nullptr) {
                __m128i *from = reinterpret_cast<__m128i *>(rest + k + 4 * j);
                _mm_storeu_si128(from, _mm_sub_epi32(_mm_loadu_si128(from), quarters[j]));
            }
        }
    }
    for (; k < r; k++) {
        const std::uint8_t slot = slots[k];
        const bool isMostCommon = slot == 0xFF;
        mcv = isMostCommon ? k : mcv;
        const std::int32_t c = isMostCommon ? 0 : static_cast<std::int32_t>(slot);
        counts[k] = c;
        others += c;
        if (rest != nullptr) {
            rest[k] -= c;
        }
    }
    counts[mcv] = count - others;
    if (rest != nullptr) {
        rest[mcv] -= counts[mcv];
    }
    return mcv;
}
#endif

// Copies the counts of r values from count slots, and takes them from
// `rest` when it is given; the most common value's slot (all bits set) gets
// the node's count less the others. Returns the most common value.
template <class Count>
inline int copyCounts(const Count *slots, int r, int count, std::int32_t *counts, std::int32_t *rest = nullptr) {
#ifdef __SSE2__
    if constexpr (std::is_same<Count, std::uint8_t>::value) {
        if (r >= 16) {
            return copyWideByteCounts(slots, r, count, counts, rest);
        }
    }
#endif
    const Count mostCommonSlot = static_cast<Count>(~Count(0));
    int mcv = 0;
    int others = 0;
    for (int k = 0; k < r; k++) {
        const Count slot = slots[k];
        const bool isMostCommon = slot == mostCommonSlot;
        mcv = isMostCommon ? k : mcv;
        const std::int32_t c = isMostCommon ? 0 : static_cast<std::int32_t>(slot);
        counts[k] = c;
        others += c;
    }
    counts[mcv] = count - others;
    if (rest != nullptr) {
        takeRow(rest, counts, static_cast<std::size_t>(r));
    }
    return mcv;
}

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
    // The column of w, for the leaf lists.
    const std::size_t columnAt = static_cast<std::size_t>(w) * static_cast<std::size_t>(recordCount);
    const std::uint8_t *column8 = narrowValues ? columnValues8.data() + columnAt : nullptr;
    const std::int32_t *column32 = narrowValues ? nullptr : columnValues32.data() + columnAt;
    if (lists > 0 && oneRun) {
        readRecords(runStart, [&](const auto *records) {
            if (narrowValues) {
                countColumnRun(column8, records, runEnd - runStart, run.ends.data(), run.rows.data(), cells, rest);
            } else {
                countColumnRun(column32, records, runEnd - runStart, run.ends.data(), run.rows.data(), cells, rest);
            }
        });
    } else {
        for (std::size_t l = 0; l < lists; l++) {
            const Child child = vary[listed[l]];
            std::int32_t *row = cells + static_cast<std::size_t>(listed[l]) * rw;
            readRecords(child.start, [&](const auto *records) {
                if (narrowValues) {
                    countColumn(column8, records, child.count, row, rest);
                } else {
                    countColumn(column32, records, child.count, row, rest);
                }
            });
        }
    }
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

// ------------------------------------------------------------- tree tables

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

// --------------------------------------------------------------- node views

bool ADTree::NodeView::usesLeafList() const { return depth < tree->depthLimit && tree->usesLeafList(node.count); }

std::vector<int> ADTree::NodeView::leafList() const {
    if (!usesLeafList()) {
        return std::vector<int>();
    }
    std::vector<int> records;
    tree->readRecords(node.start, [&](const auto *from) { records.assign(from, from + node.count); });
    return records;
}

bool ADTree::NodeView::varies(int variable) const {
    return depth < tree->depthLimit && !tree->usesLeafList(node.count) && variable >= first &&
           variable < static_cast<int>(tree->variableCount);
}

void ADTree::NodeView::checkValue(int variable, int value) const {
    if (!varies(variable) || value < 0 || value >= tree->cardinality(variable)) {
        throw std::out_of_range("No such vary node or value in the AD-tree");
    }
}

int ADTree::NodeView::mostCommonValue(int variable) const {
    checkValue(variable, 0);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
    return tree->valueCounts(node, first, depth, variable, counts.data());
}

bool ADTree::NodeView::hasChild(int variable, int value) const {
    checkValue(variable, value);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
    const int mcv = tree->valueCounts(node, first, depth, variable, counts.data());
    return value != mcv && counts[static_cast<std::size_t>(value)] > 0;
}

ADTree::NodeView ADTree::NodeView::child(int variable, int value) const {
    if (!hasChild(variable, value)) {
        throw std::out_of_range("No such child in the AD-tree");
    }
    if (depth + 1 == tree->depthLimit) {
        std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
        tree->valueCounts(node, first, depth, variable, counts.data());
        return NodeView(tree, Child{counts[static_cast<std::size_t>(value)], 0}, variable + 1, depth + 1);
    }
    const Child child = tree->store.entries[tree->varyStart(node.start, first, variable) + static_cast<std::size_t>(value)];
    return NodeView(tree, child, variable + 1, depth + 1);
}

} // namespace scoring
