// AD-tree and contingency tables: every table the tree answers must hold the
// counts one gets by scanning the records, whatever rMin shapes the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scoring/ADTree.h"
#include "scoring/ClaimedArray.h"
#include "support/ScoreLibrary.h"
#include "support/ScoreReference.h"

using scoring::ADTree;
using scoring::ContingencyTableNode;
using testsupport::LoadedData;
using testsupport::makeSet;

namespace {

typedef std::vector<std::vector<std::string> > TextRecords;

// Checks `node` (the table below the variables vars[depth..]) against the
// brute-force counts: every leaf of non-zero count holds the count of its
// value combination, a leaf of count 0 stands for a combination no record
// has, every combination that occurs has its leaf, and leaf counts add up.
void checkTable(const ContingencyTableNode *node, const std::vector<int> &vars, std::size_t depth,
                std::vector<int> &path, const std::vector<int> &cardinalities,
                const std::map<std::vector<int>, int> &counts, int &leavesFound,
                const std::string &where) {
    if (depth == vars.size()) {
        ASSERT_TRUE(node->isLeaf()) << where;
        EXPECT_EQ(node->leafCount, 1) << where;
        std::map<std::vector<int>, int>::const_iterator expected = counts.find(path);
        if (node->count != 0) {
            ASSERT_NE(expected, counts.end()) << where << ": a count for a combination no record has";
            EXPECT_EQ(node->count, expected->second) << where;
            leavesFound++;
        } else {
            EXPECT_EQ(expected, counts.end()) << where << ": a present cell counts 0 records";
        }
        return;
    }
    const int v = vars[depth];
    ASSERT_EQ(node->children.size(), static_cast<std::size_t>(cardinalities[v])) << where;
    int leaves = 0;
    for (std::size_t k = 0; k < node->children.size(); k++) {
        if (node->children[k] == nullptr) {
            continue;
        }
        path.push_back(static_cast<int>(k));
        checkTable(node->children[k], vars, depth + 1, path, cardinalities, counts, leavesFound, where);
        path.pop_back();
        leaves += node->children[k]->leafCount;
    }
    EXPECT_EQ(node->leafCount, leaves) << where;
}

std::string describe(const std::vector<int> &vars, int rMin) {
    std::string text = "rMin " + std::to_string(rMin) + ", variables {";
    for (int v : vars) {
        text += " " + std::to_string(v);
    }
    return text + " }";
}

// Checks the dense table of `vars`, when it has at most 2^16 cells: every
// cell holds the count of its value combination (the first variable's value
// varying slowest).
void checkDenseTable(const ADTree &tree, const std::vector<int> &vars, const std::vector<int> &cardinalities,
                     const std::map<std::vector<int>, int> &counts, const std::string &where) {
    const std::size_t size = tree.denseCells(vars.data(), static_cast<int>(vars.size()), std::size_t(1) << 16);
    if (size == 0) {
        return;
    }
    std::vector<std::int32_t> cells(size, -1);
    tree.countCells(vars.data(), static_cast<int>(vars.size()), cells.data());
    std::vector<int> values(vars.size(), 0);
    for (std::size_t cell = 0; cell < size; cell++) {
        std::map<std::vector<int>, int>::const_iterator expected = counts.find(values);
        EXPECT_EQ(cells[cell], expected == counts.end() ? 0 : expected->second) << where << ", cell " << cell;
        for (std::size_t d = vars.size(); d-- > 0;) {
            if (++values[d] < cardinalities[static_cast<std::size_t>(vars[d])]) {
                break;
            }
            values[d] = 0;
        }
    }
}

// Checks the tables, both kinds, of every set of up to `largest` variables
// (at most the query size the tree was built for).
void checkAllTables(const scorereference::Data &data, const ADTree &tree, int rMin, int largest) {
    const int n = data.variables();
    for (unsigned mask = 0; mask < (1u << n); mask++) {
        std::vector<int> vars;
        for (int v = 0; v < n; v++) {
            if (mask & (1u << v)) {
                vars.push_back(v);
            }
        }
        if (static_cast<int>(vars.size()) > largest) {
            continue;
        }
        const std::map<std::vector<int>, int> counts = scorereference::jointCounts(data, vars);
        std::unique_ptr<ContingencyTableNode> table(tree.makeContab(makeSet(n, vars)));
        std::vector<int> path;
        int leavesFound = 0;
        checkTable(table.get(), vars, 0, path, data.cardinalities, counts, leavesFound,
                   describe(vars, rMin));
        EXPECT_EQ(leavesFound, static_cast<int>(counts.size()))
            << describe(vars, rMin) << ": combinations that occur are missing";
        checkDenseTable(tree, vars, data.cardinalities, counts, describe(vars, rMin));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

void checkAllTables(const scorereference::Data &data, int rMin, int largest) {
    LoadedData loaded(scorereference::toText(data), rMin);
    checkAllTables(data, loaded.tree, rMin, largest);
}

// A data set of two columns given as text pairs.
TextRecords pairs(const std::vector<std::pair<std::string, std::string> > &rows) {
    TextRecords records;
    for (const auto &row : rows) {
        records.push_back({row.first, row.second});
    }
    return records;
}

TextRecords repeat(const TextRecords &rows, const std::vector<int> &times) {
    TextRecords records;
    for (std::size_t i = 0; i < rows.size(); i++) {
        for (int t = 0; t < times[i]; t++) {
            records.push_back(rows[i]);
        }
    }
    return records;
}

// Random data: its seed, the variables' cardinalities and the record count.
struct DataSet {
    unsigned seed;
    std::vector<int> cardinalities;
    int records;
};

} // namespace

// ----------------------------------------------------------------- property

TEST(ADTreeTables, MatchBruteForceCountsForEveryRMin) {
    // A single-valued variable, a variable of 4 values and record counts
    // below and above one 64-bit word of records.
    const std::vector<DataSet> dataSets = {
        {11, {2, 3, 1, 4, 2, 3, 2}, 60},
        {12, {3, 2, 2, 4, 3, 2, 2}, 150},
        {13, {2, 2, 2, 2, 2, 2, 2}, 9},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data =
            scorereference::randomData(set.seed, set.cardinalities, set.records);
        for (int rMin : {1, 2, 5, set.records + 1}) {
            SCOPED_TRACE("seed " + std::to_string(set.seed) + ", rMin " + std::to_string(rMin));
            checkAllTables(data, rMin, 6);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A tree built for queries of at most D variables, by several threads,
// answers every such query like the full tree (which the test above checks
// against brute force). Variables of 16 values and more make the rows of
// the deepest counts as wide as one block of byte slots, and wider.
TEST(ADTreeTables, DepthLimitedTreesBuiltByThreadsMatchBruteForceCounts) {
    const std::vector<DataSet> dataSets = {
        {14, {2, 3, 4, 2, 3, 2, 5}, 400},
        {15, {17, 3, 16, 20, 2}, 400},
    };
    for (const DataSet &set : dataSets) {
        const scorereference::Data data = scorereference::randomData(set.seed, set.cardinalities, set.records);
        LoadedData loaded(scorereference::toText(data), 5);
        const int n = static_cast<int>(set.cardinalities.size());
        for (int rMin : {1, 5, 40, 401}) {
            for (int depth : {1, 2, 3, n}) {
                for (int threads : {1, 3, 8}) {
                    SCOPED_TRACE("seed " + std::to_string(set.seed) + ", rMin " + std::to_string(rMin) + ", depth " +
                                 std::to_string(depth) + ", threads " + std::to_string(threads));
                    ADTree tree(rMin);
                    tree.initialize(loaded.network, loaded.recordFile);
                    tree.createTree(depth, threads);
                    checkAllTables(data, tree, rMin, depth);
                    const std::vector<int> tooMany(static_cast<std::size_t>(depth + 1), 0);
                    EXPECT_THROW(tree.countCells(tooMany.data(), depth + 1, nullptr), std::logic_error);
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(ADTreeTables, FewerRecordsThanRMinCountFromTheRootLeafList) {
    // 4 records with the default rMin 5: the root keeps a leaf list and has
    // no vary node to start a query from.
    const scorereference::Data data = scorereference::randomData(5, {2, 3, 2}, 4);
    LoadedData loaded(scorereference::toText(data), 5);
    const ADTree::NodeView root = loaded.tree.getRoot();
    ASSERT_EQ(root.count(), 4);
    EXPECT_TRUE(root.usesLeafList());
    EXPECT_EQ(root.leafList(), std::vector<int>({0, 1, 2, 3}));
    EXPECT_FALSE(root.varies(0));
    checkAllTables(data, 5, 3);

    // A single record.
    checkAllTables(scorereference::randomData(6, {1, 1}, 1), 5, 2);
}

// The two-variable example: A and B, (a0, b0) three times and
// (a1, b1) twice, rMin 5.
TEST(ADTreeTables, SubtractionLeavesAZeroCellUnderTheMostCommonValue) {
    LoadedData loaded(repeat(pairs({{"a0", "b0"}, {"a1", "b1"}}), {3, 2}), 5);
    std::unique_ptr<ContingencyTableNode> table(loaded.tree.makeContab(makeSet(2, {0, 1})));
    ASSERT_EQ(table->children.size(), 2u);
    const ContingencyTableNode *a0 = table->children[0];
    const ContingencyTableNode *a1 = table->children[1];
    ASSERT_NE(a0, nullptr);
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a0->children[0], nullptr);
    ASSERT_NE(a0->children[1], nullptr);
    EXPECT_EQ(a0->children[0]->count, 3);
    EXPECT_EQ(a0->children[1]->count, 0);
    EXPECT_EQ(a1->children[0], nullptr);
    ASSERT_NE(a1->children[1], nullptr);
    EXPECT_EQ(a1->children[1]->count, 2);
    EXPECT_EQ(table->leafCount, 3);

    // The table of the empty set is one leaf of all records.
    std::unique_ptr<ContingencyTableNode> empty(loaded.tree.makeContab(makeSet(2, {})));
    EXPECT_TRUE(empty->isLeaf());
    EXPECT_EQ(empty->count, 5);
}

// ---------------------------------------------------------------- structure

TEST(ADTreeStructure, MostCommonValueTieGoesToTheLowerValueIndex) {
    // A: a0 twice, a1 twice. Under a1, B only takes b1.
    LoadedData loaded(pairs({{"a0", "b0"}, {"a1", "b1"}, {"a0", "b2"}, {"a1", "b1"}}), 1);
    const ADTree::NodeView root = loaded.tree.getRoot();
    ASSERT_TRUE(root.varies(0));
    ASSERT_TRUE(root.varies(1));
    EXPECT_EQ(root.mostCommonValue(0), 0);
    EXPECT_FALSE(root.hasChild(0, 0));
    ASSERT_TRUE(root.hasChild(0, 1));
    EXPECT_EQ(root.child(0, 1).count(), 2);

    // Under a1 the node varies only B; b1 is its most common value and b0,
    // b2 have no record: no child at all.
    const ADTree::NodeView underA1 = root.child(0, 1);
    EXPECT_FALSE(underA1.varies(0));
    ASSERT_TRUE(underA1.varies(1));
    EXPECT_EQ(underA1.mostCommonValue(1), 1);
    for (int k = 0; k < 3; k++) {
        EXPECT_FALSE(underA1.hasChild(1, k)) << "b" << k;
    }

    // At the root B has b0 once, b1 twice, b2 once.
    EXPECT_EQ(root.mostCommonValue(1), 1);
    EXPECT_TRUE(root.hasChild(1, 0));
    EXPECT_FALSE(root.hasChild(1, 1));
    EXPECT_TRUE(root.hasChild(1, 2));
}

TEST(ADTreeStructure, NodesBelowRMinKeepTheirRecords) {
    // With rMin 5, the a1 node holds 4 records (leaf list) or 5 (vary node);
    // its records are spread over the data set, so the leaf list must hold
    // their indices in file order.
    struct Case {
        int records;
        std::vector<int> a1;
        bool leafList;
    };
    for (const Case &c : {Case{10, {1, 4, 6, 9}, true}, Case{12, {1, 3, 5, 8, 11}, false}}) {
        SCOPED_TRACE("a1 records " + std::to_string(c.a1.size()));
        TextRecords records;
        for (int r = 0; r < c.records; r++) {
            const bool a1 = std::find(c.a1.begin(), c.a1.end(), r) != c.a1.end();
            records.push_back({a1 ? "a1" : "a0", r % 3 == 0 ? "b0" : "b1"});
        }
        LoadedData loaded(records, 5);
        const ADTree::NodeView root = loaded.tree.getRoot();
        ASSERT_EQ(root.mostCommonValue(0), 0);
        ASSERT_TRUE(root.hasChild(0, 1));
        const ADTree::NodeView child = root.child(0, 1);
        EXPECT_EQ(child.count(), static_cast<int>(c.a1.size()));
        EXPECT_EQ(child.usesLeafList(), c.leafList);
        if (c.leafList) {
            EXPECT_EQ(child.leafList(), c.a1);
            EXPECT_FALSE(child.varies(1));
        } else {
            EXPECT_TRUE(child.leafList().empty());
            EXPECT_TRUE(child.varies(1));
        }
    }
}

TEST(ADTreeStructure, DeepestNodesOfADepthLimitedTreeShowTheirCounts) {
    // A tree for queries of two variables: the a1 node lies at the depth
    // whose nodes keep only what their counts need, small ones their
    // records' indices, larger ones a count per value. Either way it varies
    // B, whose b1 and b2 tie (the lower value is the most common) and whose
    // b0 no a1 record takes.
    for (int a1Records : {6, 14, 40}) {
        SCOPED_TRACE("a1 records " + std::to_string(a1Records));
        TextRecords records;
        for (int r = 0; r < 3 * a1Records; r++) {
            const bool a1 = r % 3 == 1;
            records.push_back({a1 ? "a1" : "a0", a1 ? (r % 2 == 0 ? "b2" : "b1") : "b0"});
        }
        LoadedData loaded(records, 5);
        ADTree tree(5);
        tree.initialize(loaded.network, loaded.recordFile);
        tree.createTree(2, 1);
        const ADTree::NodeView root = tree.getRoot();
        ASSERT_EQ(root.mostCommonValue(0), 0);
        ASSERT_TRUE(root.hasChild(0, 1));
        const ADTree::NodeView a1 = root.child(0, 1);
        EXPECT_EQ(a1.count(), a1Records);
        EXPECT_FALSE(a1.usesLeafList());
        EXPECT_FALSE(a1.varies(0));
        ASSERT_TRUE(a1.varies(1));
        EXPECT_EQ(a1.mostCommonValue(1), 1);
        EXPECT_FALSE(a1.hasChild(1, 0));
        EXPECT_FALSE(a1.hasChild(1, 1));
        ASSERT_TRUE(a1.hasChild(1, 2));
        EXPECT_EQ(a1.child(1, 2).count(), a1Records / 2);
        EXPECT_FALSE(a1.child(1, 2).varies(1));
    }
}

TEST(ADTreeStructure, LeafListsHoldIndicesNearTheEndOfALargeDataSet) {
    // As many records as a 16-bit index can number, and more; the rare
    // values occur only in the last records. A: a1 at N-3 and N-1. B: b1 at
    // N-3, b2 at N-2 and N-1.
    for (const int N : {65536, 70000}) {
        SCOPED_TRACE("records " + std::to_string(N));
        scorereference::Data data;
        data.cardinalities = {2, 3};
        data.rows.assign(N, {0, 0});
        data.rows[N - 3] = {1, 1};
        data.rows[N - 2] = {0, 2};
        data.rows[N - 1] = {1, 2};
        {
            LoadedData loaded(scorereference::toText(data), 5);
            const ADTree::NodeView root = loaded.tree.getRoot();
            ASSERT_EQ(root.mostCommonValue(0), 0);
            ASSERT_EQ(root.mostCommonValue(1), 0);
            EXPECT_EQ(root.child(0, 1).leafList(), std::vector<int>({N - 3, N - 1}));
            EXPECT_EQ(root.child(1, 1).leafList(), std::vector<int>({N - 3}));
            EXPECT_EQ(root.child(1, 2).leafList(), std::vector<int>({N - 2, N - 1}));
        }
        {
            // All records in the root's leaf list.
            LoadedData loaded(scorereference::toText(data), N + 1);
            const std::vector<int> all = loaded.tree.getRoot().leafList();
            ASSERT_EQ(all.size(), static_cast<std::size_t>(N));
            EXPECT_EQ(all[0], 0);
            EXPECT_EQ(all[N - 1], N - 1);
        }
        for (int rMin : {1, 5, N + 1}) {
            SCOPED_TRACE("rMin " + std::to_string(rMin));
            checkAllTables(data, rMin, 2);
        }
    }
}

TEST(ADTreeTables, VariablesOfMoreThan256ValuesAreCounted) {
    // Value indices beyond one byte, in the tree and in leaf-list counts.
    const scorereference::Data data = scorereference::randomData(31, {300, 3, 2, 700}, 900);
    for (int rMin : {1, 2, 5, 901}) {
        SCOPED_TRACE("rMin " + std::to_string(rMin));
        checkAllTables(data, rMin, 4);
        if (HasFailure()) {
            return;
        }
    }
}

// -------------------------------------------------------------- concurrency

// Threads claiming blocks of an array at once get blocks that do not
// overlap, all within the array, zero until written; claims past the end
// find no room, and the items written stay when the array is moved.
TEST(ADTreeConcurrent, ClaimedBlocksOfAnArrayAreDisjointAndWithinIt) {
    const struct {
        std::size_t limit;
        std::size_t block;
    } cases[] = {{1 << 16, 1}, {1 << 20, 1000}, {(std::size_t(6) << 20) + 7, 4096}, {100, 100}};
    for (const auto &c : cases) {
        scoring::ClaimedArray<std::uint32_t> array(c.limit);
        const int threads = 4;
        std::vector<std::vector<std::size_t> > starts(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([&, t]() {
                for (;;) {
                    const std::size_t at = array.claim(c.block);
                    if (at == scoring::ClaimedArray<std::uint32_t>::full) {
                        return;
                    }
                    bool zero = true;
                    for (std::size_t i = at; i < at + c.block; i++) {
                        zero = zero && array[i] == 0;
                        array[i] = static_cast<std::uint32_t>(t + 1);
                    }
                    if (!zero) {
                        return;
                    }
                    starts[static_cast<std::size_t>(t)].push_back(at);
                }
            });
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
        std::vector<std::pair<std::size_t, int> > blocks;
        for (int t = 0; t < threads; t++) {
            for (std::size_t at : starts[static_cast<std::size_t>(t)]) {
                blocks.push_back({at, t + 1});
            }
        }
        std::sort(blocks.begin(), blocks.end());
        // Every whole block the array holds was handed out once.
        ASSERT_EQ(blocks.size(), c.limit / c.block) << "limit " << c.limit << ", block " << c.block;
        scoring::ClaimedArray<std::uint32_t> moved(std::move(array));
        for (std::size_t b = 0; b < blocks.size(); b++) {
            ASSERT_EQ(blocks[b].first, b * c.block) << "limit " << c.limit << ", block " << c.block;
            for (std::size_t i = blocks[b].first; i < blocks[b].first + c.block; i++) {
                ASSERT_EQ(moved[i], static_cast<std::uint32_t>(blocks[b].second)) << "item " << i;
            }
        }
        EXPECT_EQ(moved.size(), c.limit);
        EXPECT_EQ(moved.claim(1), scoring::ClaimedArray<std::uint32_t>::full);
    }
}

// Many threads query the one tree at once (as the scoring threads do); each
// table must equal the one a single thread gets. Also run under
// ThreadSanitizer (tools/tsan.sh).
TEST(ADTreeConcurrent, SimultaneousQueriesGiveTheSameTables) {
    const scorereference::Data data = scorereference::randomData(21, {2, 3, 2, 4, 2, 3}, 130);
    for (int rMin : {1, 5, 131}) {
        LoadedData loaded(scorereference::toText(data), rMin);
        const int n = data.variables();

        std::function<std::string(const ContingencyTableNode *)> flatten =
            [&](const ContingencyTableNode *node) {
                if (node->isLeaf()) {
                    return std::to_string(node->count);
                }
                std::string text = "(" + std::to_string(node->leafCount);
                for (const ContingencyTableNode *child : node->children) {
                    text += " " + (child == nullptr ? std::string("-") : flatten(child));
                }
                return text + ")";
            };
        // Both kinds of table: the tree of nodes and the dense cells.
        auto describeTables = [&](unsigned mask) {
            std::unique_ptr<ContingencyTableNode> table(loaded.tree.makeContab(varset(n, mask)));
            std::vector<int> members;
            for (int v = 0; v < n; v++) {
                if (mask & (1u << v)) {
                    members.push_back(v);
                }
            }
            std::vector<std::int32_t> cells(loaded.tree.denseCells(members.data(), static_cast<int>(members.size()), 1u << 16));
            loaded.tree.countCells(members.data(), static_cast<int>(members.size()), cells.data());
            std::string text = flatten(table.get()) + " |";
            for (std::int32_t cell : cells) {
                text += " " + std::to_string(cell);
            }
            return text;
        };
        std::vector<std::string> expected;
        for (unsigned mask = 0; mask < (1u << n); mask++) {
            expected.push_back(describeTables(mask));
        }

        const int threads = 4;
        std::vector<int> mismatches(threads, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            workers.emplace_back([&, t]() {
                for (int round = 0; round < 3; round++) {
                    for (unsigned i = 0; i < (1u << n); i++) {
                        const unsigned mask = (i * 7 + static_cast<unsigned>(t) * 13) % (1u << n);
                        if (describeTables(mask) != expected[mask]) {
                            mismatches[t]++;
                        }
                    }
                }
            });
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
        for (int t = 0; t < threads; t++) {
            EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", rMin " << rMin;
        }
    }
}

// The tree built by several threads answers like the tree built by one: a
// small tree, and a larger one where every builder adds hundreds of KiB to the
// tree's arrays; also when the arrays first reserved are too small, and the
// tree is built again in larger ones. Also run under ThreadSanitizer
// (tools/tsan.sh).
TEST(ADTreeConcurrent, TreeBuiltByThreadsGivesTheTablesOfOneThread) {
    struct Case {
        unsigned seed;
        std::vector<int> cardinalities;
        int records;
        int rMin;
        std::vector<int> depths;
    };
    const Case cases[] = {
        {22, {3, 2, 4, 2, 3, 2}, 300, 3, {2, 4}},
        {23, std::vector<int>(22, 4), 2000, 1, {4}},
    };
    for (const Case &c : cases) {
        const scorereference::Data data = scorereference::randomData(c.seed, c.cardinalities, c.records);
        LoadedData loaded(scorereference::toText(data), 5);
        const int n = data.variables();
        for (int depth : c.depths) {
            ADTree one(c.rMin);
            one.initialize(loaded.network, loaded.recordFile);
            one.createTree(depth, 1);
            ADTree many(c.rMin);
            many.initialize(loaded.network, loaded.recordFile, 6);
            many.createTree(depth, 6);
            ADTree cramped(c.rMin);
            cramped.arrayBytes = 512;
            cramped.initialize(loaded.network, loaded.recordFile, 6);
            cramped.createTree(depth, 6);
            ADTree crampedOne(c.rMin);
            crampedOne.arrayBytes = 512;
            crampedOne.initialize(loaded.network, loaded.recordFile);
            crampedOne.createTree(depth, 1);
            for (unsigned mask = 0; mask < (1u << n); mask++) {
                if (__builtin_popcount(mask) > depth) {
                    continue;
                }
                std::vector<int> members;
                for (int v = 0; v < n; v++) {
                    if (mask & (1u << v)) {
                        members.push_back(v);
                    }
                }
                const int m = static_cast<int>(members.size());
                const std::size_t size = one.denseCells(members.data(), m, 1u << 16);
                std::vector<std::int32_t> expected(size);
                one.countCells(members.data(), m, expected.data());
                for (const ADTree *tree : {&many, &cramped, &crampedOne}) {
                    std::vector<std::int32_t> cells(size);
                    tree->countCells(members.data(), m, cells.data());
                    EXPECT_EQ(expected, cells) << "seed " << c.seed << ", depth " << depth << ", mask " << mask
                                               << ", arrays of " << tree->arrayBytes << " bytes at first";
                }
            }
        }
    }
}
