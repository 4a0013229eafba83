#include "search/DepthFirstSearch.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "datastructures/ChainedHashOrder.h"
#include "datastructures/ChunkedArray.h"
#include "datastructures/FixedSet.h"
#include "datastructures/HugePages.h"
#include "datastructures/Prefetch.h"
#include "datastructures/WordArrays.h"
#include "search/DirectNodes.h"
#include "search/HashedNodes.h"
#include "search/LeafStore.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace depthfirst {

std::vector<std::unique_ptr<bestscorecalculators::SparseParentBitwise> > spgs;
float optimal = FLT_MAX;
int iteration = 1;
std::uint8_t lastStamp = 255;
float epsilon = -100.0f;
std::int64_t nodesExpanded = 0;
std::int64_t num_prune = 0;
std::vector<varset> optimalParents;
// The format is given here: a timer made before main cannot count on the
// timer library's default format being made first.
boost::timer::auto_cpu_timer act(6, " %ws wall, %us user + %ss system = %ts CPU (%p%)\n");
std::vector<std::uint8_t> incumbentOrder;
bool incumbentFound = false;

namespace {

using datastructures::ChainedHashOrder;
using datastructures::prefetchLine;

// The nodes to repair, in the order the search expands them in the next
// iteration. Like the map it stands for, it lives as long as the program and
// keeps its bucket count from one search to the next.
ChainedHashOrder toRepair;

// The variable whose placement first made a path cost go beyond single
// precision in the last search (such paths are left out); -1 when none did.
int overflowVariable = -1;

void noteOverflow(float cost, int variable) {
    if (!(cost <= FLT_MAX) && overflowVariable < 0) {
        overflowVariable = variable;
    }
}

// The cost of placing p with `parents` under the objective; `score` is the
// parent set's own cost.
float placementCost(const SearchPolicy &policy, int p, const varset &parents, float score) {
    if (policy.objective == SearchPolicy::SCORE_OBJECTIVE) {
        return score;
    }
    return NCPi(parents, static_cast<std::uint8_t>(p));
}

void printVarsetLine(const char *label, const varset &set) {
    textout::Line line;
    line.at = textout::putText(line.at, label);
    line.at = textout::putSet(line.at, set);
    *line.at++ = '\n';
}

// What the search needs of an engine whatever the width of its sets.
class Engine {
public:
    virtual ~Engine() = default;
    virtual void run(const SearchPolicy &policy) = 0;
    virtual void initRow(const varset &U, int d) = 0;
    virtual int firstUsable(int d, int v) const = 0;
    virtual boost::dynamic_bitset<> usableRow(int d, int v) const = 0;
    virtual float scoreBound(const varset &U, int d) const = 0;
    virtual DFSNode *find(const varset &set) = 0;
    virtual LeafList leaves(const DFSNode &node) const = 0;
    virtual void prefetchLeaves(const std::uint64_t *words, std::size_t wordCount, int step) const = 0;
    virtual void replaceLeaves(DFSNode &node, const std::vector<std::uint8_t> &leaves) = 0;
    virtual void forEachNode(const std::function<void(const varset &, const DFSNode &)> &f) const = 0;
};

std::unique_ptr<Engine> engine;

// The engine over a node table. Its tables, built once from the
// calculators:
//   - per variable v, its stored parent sets as positions 0 .. size - 1 (in
//     ascending cost) with their costs and NCPi values;
//   - per variable v and variable i, the calculator's exclusion mask of i
//     (bit k set when set k does not contain i), words(v) 64-bit words;
//   - the usable sets per depth: rows of the same layout, one per depth.
template <class Table>
class TableEngine final : public Engine {
public:
    typedef typename Table::Set Set;

    explicit TableEngine(int variables) : n(variables), table(variables) {
        const std::size_t count = static_cast<std::size_t>(n);
        words.resize(count);
        rowOffset.resize(count);
        costOffset.resize(count);
        std::size_t costs = 0;
        rowWords = 0;
        for (std::size_t v = 0; v < count; v++) {
            const std::size_t sets = static_cast<std::size_t>(spgs[v]->size());
            words[v] = static_cast<std::uint32_t>((sets + 63) / 64);
            rowOffset[v] = rowWords;
            costOffset[v] = costs;
            rowWords += words[v];
            costs += sets;
        }
        scores.resize(costs);
        ncps.resize(costs);
        masks.assign(rowWords * count, 0);
        fullRow.assign(rowWords, 0);
        valid.assign(rowWords * (count + 1), 0);
        for (std::size_t v = 0; v < count; v++) {
            bestscorecalculators::SparseParentBitwise &calculator = *spgs[v];
            const std::size_t sets = calculator.scores.size();
            for (std::size_t k = 0; k < sets; k++) {
                scores[costOffset[v] + k] = calculator.scores[k];
                ncps[costOffset[v] + k] = NCPi(calculator.parents[k], static_cast<std::uint8_t>(v));
            }
            for (std::size_t i = 0; i < count; i++) {
                boost::to_block_range(calculator.exclusionMasks[i], masks.data() + maskOffset(v, i));
            }
            for (std::size_t k = 0; k < sets; k++) {
                fullRow[rowOffset[v] + k / 64] |= std::uint64_t(1) << (k % 64);
            }
        }
        first.assign((count + 1) * count, -1);
        stackWords.assign(count + 1, 0);
        rowSource.assign(count + 1, ROWS_BUILT);
        rowLeaf.assign(count + 1, 0);
        buildGroupTables();
        nodeStack.assign(count + 1, nullptr);
        keyStack.assign(count + 1, Set());
        successors.assign(count * count + 1, Successor{0.0f, nullptr});
        candidates.resize(count * count + 1);
        bound.assign(count, 0.0);
        counted.assign(count, 0);
        textStride = (count + 7) / 8 * 8;
        setTexts.assign((count + 1) * textStride, '0');
    }

    void run(const SearchPolicy &policy) override {
        if (policy.recordLeaves && !Table::HAS_LEAVES) {
            throw std::logic_error("depth-first search: a search that records leaves needs a node table with room "
                                   "for them");
        }
        active = &policy;
        table.release();
        leafStore.release();
        toRepair.clear();
        overflowVariable = -1;
        prepareNcpBound();
        iteration = 1;
        stamp = 1;

        Set all;
        all.setFirst(static_cast<std::size_t>(n));
        rootKey = all;
        initNode(rootNode, 0.0f, scoreBound(all, 0), FLT_MAX, 0);

        Set goalSet;
        goalSet.set(static_cast<std::size_t>(n - 1));
        DFSNode &goal = table.node(table.findOrAdd(goalSet, table.hint(goalSet)).first);
        initNode(goal, FLT_MAX, 0.0f, 0.0f, 0);

        optimal = FLT_MAX;
        incumbentOrder.clear();
        incumbentFound = false;
        rootNode.state |= DFSNode::IN_REPAIR;
        pendingRepairs.clear();
        pendingRepairs.push_back(ChainedHashOrder::pending(ROOT, repairHash(all)));
        nodesExpanded = 0;

        // The trace lines of this search; written out before anything else
        // is printed, and when the search ends (also on an error).
        textout::BulkOutput output{traceBufferBytes};
        trace = &output;
        struct Detach {
            textout::BulkOutput *&trace;
            ~Detach() { trace = nullptr; }
        } detach{trace};

        datastructures::LargeVector<std::uint32_t> list;
        for (;;) {
            // The nodes put aside during the last iteration, in the order
            // they were put aside.
            toRepair.visitOrder(pendingRepairs, pendingRepairs.size(), list);
            pendingRepairs.clear();
            if (list.empty()) {
                break;
            }
            output.write();
            printf("Beginning search iteration: %d, nodes to repair: %zu, nodes expanded: %" PRId64 "\n", iteration,
                   list.size(), nodesExpanded);
            act.report();
            for (std::size_t i = 0; i < list.size(); i++) {
                if (i + 16 < list.size()) {
                    prefetchNodeOf(list[i + 16]);
                }
                nodeOf(list[i]).state &= static_cast<std::uint8_t>(~DFSNode::IN_REPAIR);
            }
            for (std::size_t i = 0; i < list.size(); i++) {
                // The next nodes' memory, and the children of the next one,
                // are read soon.
                if (i + 2 < list.size()) {
                    prefetchNodeOf(list[i + 2]);
                }
                if (i + 1 < list.size()) {
                    prefetchChildren(keyOf(list[i + 1]));
                }
                const std::uint32_t id = list[i];
                const Set key = keyOf(id);
                const int layer = n - static_cast<int>(key.count());
                if (policy.layerTrace) {
                    char *at = traceLine();
                    at = textout::putLiteral(at, "layer: ");
                    at = textout::putInt(at, layer);
                    *at++ = '\n';
                    trace->at = at;
                }
                nodeStack[layer] = &nodeOf(id);
                keyStack[layer] = key;
                if (i == 0) {
                    // (The others' were started one node before.)
                    prefetchChildren(key);
                }
                startRowsFromSet(key, layer);
                textout::putSet(setText(layer), key, static_cast<std::size_t>(n));
                expand(layer);
            }
            iteration += 1;
            nextStamp();
        }
    }

    void initRow(const varset &U, int d) override { fillRow(Set::of(U), d); }

    int firstUsable(int d, int v) const override { return first[slot(d, static_cast<std::size_t>(v))]; }

    boost::dynamic_bitset<> usableRow(int d, int v) const override {
        boost::dynamic_bitset<> bits(static_cast<std::size_t>(spgs[v]->size()));
        const std::uint64_t *r = row(d) + rowOffset[v];
        boost::from_block_range(r, r + words[v], bits);
        return bits;
    }

    float scoreBound(const varset &U, int d) const override { return scoreBound(Set::of(U), d); }

    DFSNode *find(const varset &set) override {
        if (set.size() != static_cast<std::size_t>(n)) {
            return nullptr;
        }
        const std::uint32_t id = table.find(Set::of(set));
        return id == Table::NONE ? nullptr : &table.node(id);
    }

    LeafList leaves(const DFSNode &node) const override { return leafStore.view(Table::leaves(node)); }

    void prefetchLeaves(const std::uint64_t *words, std::size_t wordCount, int step) const override {
        Set key;
        const std::size_t keyWords = sizeof key.words / sizeof key.words[0];
        for (std::size_t k = 0; k < keyWords && k < wordCount; k++) {
            key.words[k] = words[k];
        }
        // Only a table that knows a node's place before the lookup, and
        // keeps leaves.
        const DFSNode *node = Table::HAS_LEAVES ? table.nodeAt(table.hint(key)) : nullptr;
        const void *address = step == 0 || node == nullptr
                                  ? static_cast<const void *>(node)
                                  : leafStore.address(Table::leaves(*node));
        if (address != nullptr) {
            prefetchLine(address);
        }
    }

    void replaceLeaves(DFSNode &node, const std::vector<std::uint8_t> &values) override {
        leafStore.assign(Table::leaves(node), values.data(), values.size());
    }

    void forEachNode(const std::function<void(const varset &, const DFSNode &)> &f) const override {
        table.forEach([&](const Set &key, const DFSNode &node) { f(key.toVarset(static_cast<std::size_t>(n)), node); });
    }

private:
    // The id of the root in the nodes to repair (it is not in the table).
    static constexpr std::uint32_t ROOT = Table::NONE;

    DFSNode &nodeOf(std::uint32_t id) { return id == ROOT ? rootNode : table.node(id); }
    void prefetchNodeOf(std::uint32_t id) const {
        if (id != ROOT) {
            table.prefetchNodeOf(id);
        }
    }
    Set keyOf(std::uint32_t id) const { return id == ROOT ? rootKey : table.key(id); }

    std::size_t maskOffset(std::size_t v, std::size_t i) const { return i * rowWords + rowOffset[v]; }
    const std::uint64_t *mask(std::size_t v, std::size_t i) const { return masks.data() + maskOffset(v, i); }
    std::uint64_t *row(int d) { return valid.data() + static_cast<std::size_t>(d) * rowWords; }
    const std::uint64_t *row(int d) const { return valid.data() + static_cast<std::size_t>(d) * rowWords; }

    std::size_t repairHash(const Set &key) const {
        return ChainedHashOrder::varsetHash(key.words, static_cast<std::size_t>(n));
    }

    // (A new node's leaves are empty: the tables make them so.)
    static void initNode(DFSNode &node, float g, float h, float hExact, std::uint8_t leaf) {
        node.g = g;
        node.h = h;
        node.hExact = hExact;
        node.leaf = leaf;
        node.exactLeaf = 0;
        node.state = DFSNode::MADE;
        node.stamp = 0;
    }

    // The stamp of the next iteration. After lastStamp, every node's stamp
    // goes back to 0 (no node was pushed in the new iteration yet) and the
    // stamps start again at 1.
    void nextStamp() {
        if (stamp >= lastStamp) {
            table.forEachNode([](DFSNode &node) { node.stamp = 0; });
            rootNode.stamp = 0;
            stamp = 1;
        } else {
            stamp++;
        }
    }

    // The first set bit of v's row entry `w`, looking from word `from` on;
    // -1 when there is none.
    int firstFrom(const std::uint64_t *w, std::size_t v, std::uint32_t from) const {
        for (std::uint32_t k = from; k < words[v]; k++) {
            if (w[k] != 0) {
                return static_cast<int>(64 * k) + __builtin_ctzll(w[k]);
            }
        }
        return -1;
    }

    std::size_t slot(int d, std::size_t v) const { return static_cast<std::size_t>(d) * static_cast<std::size_t>(n) + v; }

    // The masks of groups of variables ANDed in advance: for group g (the
    // variables groupBits * g ..) and c < 2^groupBits, a row whose entry of
    // variable v is the AND of v's masks of the group's variables whose bit
    // is set in c. The group size is the largest of 8, 4, 2, 1 whose tables
    // stay within 16 MiB.
    void buildGroupTables() {
        const std::size_t count = static_cast<std::size_t>(n);
        for (groupBits = 8; groupBits > 1; groupBits /= 2) {
            const std::size_t groups = (count + groupBits - 1) / groupBits;
            if (groups * (std::size_t(1) << groupBits) * rowWords * sizeof(std::uint64_t) <= (std::size_t(16) << 20)) {
                break;
            }
        }
        groupCount = (count + groupBits - 1) / groupBits;
        const std::size_t combinations = std::size_t(1) << groupBits;
        groupRows.assign(groupCount * combinations * rowWords, ~std::uint64_t(0));
        for (std::size_t g = 0; g < groupCount; g++) {
            for (std::size_t c = 1; c < combinations; c++) {
                const std::size_t i = g * groupBits + static_cast<std::size_t>(__builtin_ctzll(c));
                std::uint64_t *entry = groupRow((g << groupBits) | c);
                const std::uint64_t *rest = groupRow((g << groupBits) | (c & (c - 1)));
                if (i < count) {
                    datastructures::andWords(entry, rest, masks.data() + i * rowWords, rowWords);
                } else {
                    std::copy(rest, rest + rowWords, entry);
                }
            }
        }
    }

    // Entry `e` = (group << groupBits) | c.
    std::uint64_t *groupRow(std::size_t e) { return groupRows.data() + e * rowWords; }
    const std::uint64_t *groupRow(std::size_t e) const { return groupRows.data() + e * rowWords; }

    // Whether the members' entries make up so much of a row that ANDing
    // whole rows costs less than ANDing the entries one by one.
    bool wholeRows(std::size_t memberWords) const { return 2 * memberWords >= rowWords; }

    std::size_t memberWords(const Set &U) const {
        std::size_t total = 0;
        U.forEach([&](std::size_t j) { total += words[j]; });
        return total;
    }

    // The rows of a depth are built only when the node there pushes a child
    // (whose rows come from them); until then only their first set bits are
    // known. rowSource[d] says how to build them: from the set of the node
    // (a node taken from the nodes to repair), or from the rows one depth up
    // without the node's leaf.
    enum RowSource { ROWS_BUILT, ROWS_FROM_SET, ROWS_FROM_PARENT };

    // The group rows whose AND is the row of U: for every group with a
    // variable outside U, the entry of those variables; the full row when
    // there is none (every group row of a used entry already lies within
    // it). Returns their number.
    std::size_t groupSources(const Set &U, const std::uint64_t **sources) const {
        Set outside;
        outside.setFirst(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < sizeof(Set::words) / sizeof(Set::words[0]); k++) {
            outside.words[k] &= ~U.words[k];
        }
        std::size_t count = 0;
        const std::uint64_t groupMask = (std::uint64_t(1) << groupBits) - 1;
        for (std::size_t g = 0; g < groupCount; g++) {
            const std::size_t bit = g * groupBits;
            const std::size_t c = static_cast<std::size_t>((outside.words[bit >> 6] >> (bit & 63)) & groupMask);
            if (c != 0) {
                sources[count++] = groupRow((g << groupBits) | c);
            }
        }
        if (count == 0) {
            sources[count++] = fullRow.data();
        }
        return count;
    }

    // Depth d holds U, taken from the nodes to repair: every member j's first
    // usable set, the first set bit of its full row ANDed with the masks of
    // the variables outside U. The rows wait.
    void startRowsFromSet(const Set &U, int d) {
        const std::uint64_t *sources[257];
        const std::size_t count = groupSources(U, sources);
        stackWords[static_cast<std::size_t>(d)] = memberWords(U);
        rowSource[static_cast<std::size_t>(d)] = ROWS_FROM_SET;
        U.forEach([&](std::size_t j) {
            int found = -1;
            for (std::uint32_t k = 0; k < words[j] && found < 0; k++) {
                // A word that is already 0 stays 0: the other sources'
                // words are not read.
                std::uint64_t w = sources[0][rowOffset[j] + k];
                for (std::size_t t = 1; t < count && w != 0; t++) {
                    w &= sources[t][rowOffset[j] + k];
                }
                if (w != 0) {
                    found = static_cast<int>(64 * k) + __builtin_ctzll(w);
                }
            }
            first[slot(d, j)] = found;
        });
    }

    // Depth d + 1 holds the child C of the node at depth d that `leaf`
    // leaves: the first set bits of C's members. A row only loses bits: its
    // first one is not before the parent row's, and is the same one when the
    // mask keeps that bit. The rows at depth d are built.
    void startRowsFromParent(int d, const Set &C, std::size_t leaf) {
        const std::uint64_t *r = row(d);
        const std::uint64_t *m = masks.data() + leaf * rowWords;
        const std::size_t next = static_cast<std::size_t>(d) + 1;
        stackWords[next] = stackWords[static_cast<std::size_t>(d)] - words[leaf];
        rowSource[next] = ROWS_FROM_PARENT;
        rowLeaf[next] = leaf;
        const int *firsts = &first[slot(d, 0)];
        int *nextFirsts = &first[slot(d + 1, 0)];
        C.forEach([&](std::size_t v) {
            const int from = firsts[v];
            if (from < 0 || (m[rowOffset[v] + static_cast<std::size_t>(from) / 64] >> (from % 64)) & 1) {
                nextFirsts[v] = from;
                return;
            }
            int found = -1;
            for (std::uint32_t k = static_cast<std::uint32_t>(from) / 64; k < words[v] && found < 0; k++) {
                std::uint64_t w = r[rowOffset[v] + k];
                if (w != 0) {
                    w &= m[rowOffset[v] + k];
                }
                if (w != 0) {
                    found = static_cast<int>(64 * k) + __builtin_ctzll(w);
                }
            }
            nextFirsts[v] = found;
        });
    }

    // Builds the rows of depth d (those of depth d - 1 are built when they
    // are its source) for the members of U.
    void buildRows(int d, const Set &U) {
        const std::size_t depth = static_cast<std::size_t>(d);
        std::uint64_t *r = row(d);
        const bool whole = wholeRows(stackWords[depth]);
        if (rowSource[depth] == ROWS_FROM_SET) {
            const std::uint64_t *sources[257];
            const std::size_t count = groupSources(U, sources);
            if (whole) {
                andRows(r, sources, count, 0, rowWords);
            } else {
                U.forEach([&](std::size_t j) { andRows(r, sources, count, rowOffset[j], words[j]); });
            }
        } else if (rowSource[depth] == ROWS_FROM_PARENT) {
            const std::uint64_t *parent = row(d - 1);
            const std::uint64_t *m = masks.data() + rowLeaf[depth] * rowWords;
            if (whole) {
                datastructures::andWords(r, parent, m, rowWords);
            } else {
                U.forEach([&](std::size_t v) {
                    datastructures::andWords(r + rowOffset[v], parent + rowOffset[v], m + rowOffset[v], words[v]);
                });
            }
        }
        rowSource[depth] = ROWS_BUILT;
    }

    // Row d for U, built at once.
    void fillRow(const Set &U, int d) {
        startRowsFromSet(U, d);
        buildRows(d, U);
    }

    // dst = the AND of the `count` sources, over words [from, from + length).
    static void andRows(std::uint64_t *dst, const std::uint64_t *const *sources, std::size_t count, std::size_t from,
                        std::size_t length) {
        if (count == 1) {
            std::copy(sources[0] + from, sources[0] + from + length, dst + from);
            return;
        }
        datastructures::andWords(dst + from, sources[0] + from, sources[1] + from, length);
        for (std::size_t t = 2; t < count; t++) {
            datastructures::andWords(dst + from, dst + from, sources[t] + from, length);
        }
    }

    // h(U, d): the features of U at their first usable position at depth d.
    float scoreBound(const Set &U, int d) const {
        const int *firsts = &first[static_cast<std::size_t>(d) * static_cast<std::size_t>(n)];
        float s = 0.0f;
        Set features = U;
        features.reset(static_cast<std::size_t>(n - 1));
        features.forEach([&](std::size_t i) {
            const int k = firsts[i];
            s += k < 0 ? 0.0f : scores[costOffset[i] + static_cast<std::size_t>(k)];
        });
        return s;
    }

    // The terms of the NCP bound h(U) of search/NCP.h, per variable.
    void prepareNcpBound() {
        const std::int64_t rC = cache.network->getCardinality(n - 1);
        for (int i = 0; i < n; i++) {
            const std::size_t v = static_cast<std::size_t>(i);
            counted[v] = i != n - 1 && v < mi_naive_bayes.size() && mi_naive_bayes[v] != -1;
            bound[v] = counted[v] ? static_cast<double>(rC * (static_cast<std::int64_t>(mi_naive_bayes[v]) - 1)) : 0.0;
        }
    }

    // h(U), summed as search/NCP.h sums it.
    float ncpBound(const Set &U) const {
        float s = 0.0f;
        U.forEach([&](std::size_t i) {
            if (counted[i]) {
                s = static_cast<float>(static_cast<double>(s) + bound[i]);
            }
        });
        return s;
    }

    // Where the next trace line goes, with room for any of them.
    char *traceLine() {
        if (trace->room() < maxTraceLine) {
            trace->write();
        }
        return trace->at;
    }

    void printSetLine(const char *label, const Set &set) {
        char *at = traceLine();
        at = textout::putText(at, label);
        at = textout::putSet(at, set, static_cast<std::size_t>(n));
        *at++ = '\n';
        trace->at = at;
    }

    void printTraceLine(const char *text) {
        trace->at = textout::putText(traceLine(), text);
    }

    // The text of the set of the node at depth d: textStride bytes, the set's
    // n characters first (the rest is not printed).
    char *setText(int d) { return setTexts.data() + static_cast<std::size_t>(d) * textStride; }

    // Copies a set's text in whole words; the characters after the set's
    // are the next text's to overwrite (a trace line has room for them).
    void copyText(char *to, const char *from) const {
        for (std::size_t k = 0; k < textStride; k += sizeof(std::uint64_t)) {
            std::uint64_t w;
            std::memcpy(&w, from + k, sizeof w);
            std::memcpy(to + k, &w, sizeof w);
        }
    }

    // The text of the set of the node under expansion, U (its setText).
    char *putExpandedSet(char *at, const char *text) const {
        copyText(at, text);
        return at + n;
    }

    // The line "<label><U>".
    template <std::size_t N>
    void printExpandedLine(const char (&label)[N], const char *text) {
        char *at = traceLine();
        at = textout::putLiteral(at, label);
        at = putExpandedSet(at, text);
        *at++ = '\n';
        trace->at = at;
    }

    // The line "<label><U - p> leaf: <p>".
    template <std::size_t N>
    void printLeafTrace(const char (&label)[N], const char *text, std::uint8_t p) {
        char *at = traceLine();
        at = textout::putLiteral(at, label);
        at = putExpandedSet(at, text);
        at[-1 - p] = '0';
        at = textout::putLiteral(at, " leaf: ");
        at = textout::putInt(at, p);
        *at++ = '\n';
        trace->at = at;
    }

    // The node of a set on a recorded path; the root is not in the table.
    const DFSNode &pathNode(const Set &set) const {
        const std::uint32_t id = table.find(set);
        if (id == Table::NONE) {
            throw std::logic_error("depth-first search: a path leads to a set without a node: '" +
                                   conventions::toString(set.toVarset(static_cast<std::size_t>(n))) + "'");
        }
        return table.node(id);
    }

    // The removal order that realises U's g + hExact: the leaf chain from U up
    // to the root, then the chain of removals that gave the exact estimates
    // from U down to the goal.
    std::vector<std::uint8_t> incumbentPath(const Set &uKey, const DFSNode &U) const {
        const std::size_t all = static_cast<std::size_t>(n);
        std::vector<std::uint8_t> upward;
        Set set = uKey;
        std::size_t members = set.count();
        const DFSNode *node = &U;
        while (members < all) {
            const std::uint8_t p = node->leaf;
            if (set.test(p)) {
                throw std::logic_error("depth-first search: a leaf chain repeats a variable");
            }
            upward.push_back(p);
            set.set(p);
            members++;
            if (members < all) {
                node = &pathNode(set);
            }
        }
        std::vector<std::uint8_t> order(upward.rbegin(), upward.rend());
        set = uKey;
        members = set.count();
        node = &U;
        while (members > 1) {
            const std::uint8_t p = node->exactLeaf;
            if (!set.test(p) || static_cast<int>(p) == n - 1) {
                throw std::logic_error("depth-first search: a chain of exact estimates is broken");
            }
            order.push_back(p);
            set.reset(p);
            members--;
            if (members > 1) {
                node = &pathNode(set);
            }
        }
        return order;
    }

    // A new incumbent candidate at U: records the order that realises it and
    // takes that order's own cost as the incumbent's value (the chains can
    // have become cheaper than U's numbers since they were set).
    void recordIncumbent(const Set &uKey, const DFSNode &U) {
        const SearchPolicy &policy = *active;
        std::vector<std::uint8_t> order = incumbentPath(uKey, U);
        varset remaining(static_cast<std::size_t>(n));
        remaining.set();
        std::vector<float> steps;
        steps.reserve(order.size());
        for (std::uint8_t p : order) {
            remaining.reset(p);
            float score;
            const varset *parents = placementParents(p, remaining, score);
            if (parents == nullptr) {
                throw std::logic_error(
                    "depth-first search: a recorded order places a variable without a parent set");
            }
            steps.push_back(placementCost(policy, p, *parents, score));
        }
        // Summed from the class upward, as the reconstruction sums the
        // network's cost, so that both give the same single-precision value.
        float value = 0.0f;
        for (std::size_t i = steps.size(); i-- > 0;) {
            value += steps[i];
            noteOverflow(value, order[i]);
        }
        if (!(value < optimal)) {
            return;
        }
        optimal = value;
        incumbentOrder.swap(order);
        incumbentFound = true;
        printSetLine("new solution: ", uKey);
        trace->write();
        printf("New solution: %f, nodes expanded: %" PRId64 "\n", value, nodesExpanded);
        act.report();
        if (policy.onIncumbent) {
            policy.onIncumbent(value);
        }
    }

    // Starts reading the tables' memory for the children of U, which is to
    // be expanded shortly.
    void prefetchChildren(const Set &U) const {
        Set features = U;
        features.reset(static_cast<std::size_t>(n - 1));
        features.forEach([&](std::size_t p) {
            Set C = U;
            C.reset(p);
            table.prefetch(table.hint(C));
        });
    }

    // Expands nodeStack[d] under the active policy (recursive).
    void expand(int d) {
        const SearchPolicy &policy = *active;
        DFSNode &U = *nodeStack[d];
        const Set uKey = keyStack[d];
        Successor *children = &successors[static_cast<std::size_t>(d) * static_cast<std::size_t>(n)];
        std::size_t childCount = 0;
        nodesExpanded += 1;
        const int *firsts = &first[static_cast<std::size_t>(d) * static_cast<std::size_t>(n)];
        const bool scoreObjective = policy.objective == SearchPolicy::SCORE_OBJECTIVE;
        const bool recordLeaves = Table::HAS_LEAVES && policy.recordLeaves;

        // The children's sets and step costs first, prefetching what their
        // lookups read; then the children in order.
        Candidate *cands = &candidates[static_cast<std::size_t>(d) * static_cast<std::size_t>(n)];
        std::size_t candCount = 0;
        Set features = uKey;
        features.reset(static_cast<std::size_t>(n - 1));
        features.forEach([&](std::size_t p) {
            // A feature with no stored parent set within the remaining
            // variables cannot be placed here: no child.
            const int k = firsts[p];
            if (k < 0) {
                return;
            }
            Candidate &cand = cands[candCount++];
            const std::size_t position = costOffset[p] + static_cast<std::size_t>(k);
            cand.c = scoreObjective ? scores[position] : ncps[position];
            cand.p = static_cast<std::uint8_t>(p);
            cand.key = uKey;
            cand.key.reset(p);
            cand.hint = table.hint(cand.key);
            table.prefetch(cand.hint);
        });
        // Written while the children's memory is on its way.
        const char *uText = setText(d);
        printExpandedLine("U->getSubnetwork(): ", uText);
        for (std::size_t i = 0; i < candCount; i++) {
            table.prefetchNode(cands[i].hint);
        }
        if (recordLeaves && !scoreObjective) {
            // A tie appends to the child's leaves: where a table knows its
            // nodes' places, start reading the end of every child's list
            // (their nodes are on their way). Ties are common among NCP
            // costs (whole numbers); among parent-set costs they are rare,
            // and waiting for the nodes here would cost more than it saves.
            for (std::size_t i = 0; i < candCount; i++) {
                const DFSNode *S = table.nodeAt(cands[i].hint);
                if (S != nullptr) {
                    leafStore.prefetchEnd(Table::leaves(*S));
                }
            }
        }

        for (std::size_t i = 0; i < candCount; i++) {
            const Candidate &cand = cands[i];
            const std::uint8_t leaf = cand.p;
            const Set &C = cand.key;
            const float c = cand.c;
            const float gNew = U.g + c;
            // A path whose cost goes beyond single precision is left out by
            // the comparisons below (an infinite cost improves nothing).
            noteOverflow(gNew, leaf);

            const std::pair<std::uint32_t, bool> slot = table.findOrAdd(C, cand.hint);
            const std::uint32_t id = slot.first;
            DFSNode &S = table.node(id);
            if (slot.second) {
                // A set met for the first time gets its node and estimate.
                const float estimate =
                    policy.estimate == SearchPolicy::SCORE_BOUND ? scoreBound(C, d) : ncpBound(C);
                initNode(S, FLT_MAX, estimate, FLT_MAX, leaf);
            }

            // The known cost from U down to the goal through S.
            if (c + S.hExact < U.hExact) {
                U.hExact = c + S.hExact;
                U.exactLeaf = leaf;
            }

            if (S.g > gNew && S.stamp == stamp && bitPatternDifference(gNew, S.g) < epsilon) {
                // Much cheaper than when it was pushed in this iteration:
                // expand it again from its own depth in the next one.
                S.leaf = leaf;
                S.g = gNew;
                if (recordLeaves) {
                    leafStore.assignOne(Table::leaves(S), leaf);
                    if (policy.pushTraces) {
                        printLeafTrace("1push: ", uText, leaf);
                    }
                }
                if (!(S.state & DFSNode::IN_REPAIR)) {
                    S.state |= DFSNode::IN_REPAIR;
                    pendingRepairs.push_back(ChainedHashOrder::pending(id, repairHash(C)));
                }
                continue;
            }
            if (gNew == S.g) {
                if (recordLeaves) {
                    leafStore.append(Table::leaves(S), leaf);
                    if (policy.pushTraces) {
                        printLeafTrace("3push: ", uText, leaf);
                    }
                }
                continue;
            }
            if (!(S.g > gNew)) {
                continue;
            }

            // An improvement: S takes the new cost whether or not the bound
            // then drops it; a dropped child keeps its old optimal leaves when
            // the policy restores them.
            const float f = gNew + S.h;
            bool dropped = false;
            if (policy.bound) {
                noteOverflow(f, leaf);
                dropped = policy.strictBound ? f > optimal : f >= optimal;
            }
            S.leaf = leaf;
            S.g = gNew;
            if (recordLeaves) {
                if (!(dropped && policy.restoreLeavesOnDrop)) {
                    leafStore.assignOne(Table::leaves(S), leaf);
                }
                if (policy.pushTraces) {
                    printLeafTrace("4push: ", uText, leaf);
                }
            }
            if (dropped) {
                if (policy.boundTraceWithSet) {
                    printExpandedLine("branch and bound", uText);
                } else {
                    printTraceLine("branch and bound\n");
                }
                num_prune += 1;
                continue;
            }
            S.stamp = stamp;
            children[childCount++] = Successor{S.h, &S};
            // It is expanded soon: start reading its children.
            prefetchChildren(C);
        }

        // By estimate, as CompareDFSNodeStar orders the nodes: the sort
        // compares the same numbers, so it leaves ties as that one would.
        std::sort(children, children + childCount,
                  [](const Successor &a, const Successor &b) { return a.h < b.h; });

        for (std::size_t i = 0; i < childCount; i++) {
            DFSNode *S = children[i].node;
            Set C = uKey;
            C.reset(S->leaf);
            if (i == 0) {
                buildRows(d, uKey);
            }
            startRowsFromParent(d, C, S->leaf);
            // C's text: U's without the leaf.
            char *cText = setText(d + 1);
            copyText(cText, uText);
            cText[n - 1 - S->leaf] = '0';
            nodeStack[d + 1] = S;
            keyStack[d + 1] = C;
            expand(d + 1);
            const float throughS = (S->g - U.g) + S->hExact;
            if (throughS < U.hExact) {
                U.hExact = throughS;
                U.exactLeaf = S->leaf;
            }
        }

        if (policy.hExactTrace) {
            char *at = traceLine();
            at = textout::putLiteral(at, "U.getHExact: ");
            at = textout::putGeneral(at, U.hExact);
            at = textout::putLiteral(at, " U->getG(): ");
            at = textout::putGeneral(at, U.g);
            *at++ = '\n';
            trace->at = at;
        }

        if (U.hExact < FLT_MAX && U.g + U.hExact < optimal) {
            recordIncumbent(uKey, U);
        }
    }

    const int n;
    const SearchPolicy *active = nullptr;
    // The stamp of the running iteration (see DFSNode::stamp).
    std::uint8_t stamp = 1;

    std::vector<std::uint32_t> words;      // per variable: 64-bit words of a row entry
    std::vector<std::size_t> rowOffset;    // per variable: its words' place in a row
    std::size_t rowWords;                  // words of one row
    std::vector<std::size_t> costOffset;   // per variable: its positions' place in scores, ncps
    std::vector<float> scores;             // the cost of each stored parent set
    std::vector<float> ncps;               // its NCPi
    std::vector<std::uint64_t> masks;      // per variable i, a row: every variable's mask of i
    std::vector<std::uint64_t> fullRow;    // every stored set of every variable
    std::vector<std::uint64_t> valid;      // the rows of depths 0 .. n
    std::vector<int> first;                // per depth and variable: its row's first set bit, or -1
    std::size_t groupBits = 1;             // variables per group of the group tables
    std::size_t groupCount = 0;
    std::vector<std::uint64_t> groupRows;
    std::vector<std::size_t> stackWords;   // per depth: the words of its node's members' entries
    std::vector<RowSource> rowSource;      // per depth: how its rows are to be built
    std::vector<std::size_t> rowLeaf;      // per depth: the leaf that ROWS_FROM_PARENT leaves
    std::vector<double> bound;             // per variable: its term of the NCP bound
    std::vector<std::uint8_t> counted;     // whether it has one

    // A child of the node under expansion: its set, the hint of its lookup,
    // its step cost and the removed variable.
    struct Candidate {
        Set key;
        std::size_t hint;
        float c;
        std::uint8_t p;
    };

    Table table;
    Set rootKey;
    DFSNode rootNode;
    // The optimal leaves of the nodes, through the table's leaf word.
    LeafStore<typename Table::LeafWord> leafStore;
    // The trace lines of the running search (see run); null between
    // searches. A buffer small enough to stay in the cache, handed to the
    // system whenever it has less than maxTraceLine bytes left.
    textout::BulkOutput *trace = nullptr;
    static constexpr std::size_t traceBufferBytes = std::size_t(1) << 16;
    static constexpr std::size_t maxTraceLine =
        32 + textout::maxSetText + 2 * textout::maxNumberText;
    // Per depth, the text of the set of the node there (see setText): a
    // child's is its parent's with one character changed.
    std::size_t textStride;
    std::vector<char> setTexts;
    std::vector<DFSNode *> nodeStack;      // entry d: the node under expansion at depth d
    std::vector<Set> keyStack;             // its set
    // A successor and its estimate (its h, which the sort reads).
    struct Successor {
        float h;
        DFSNode *node;
    };
    std::vector<Successor> successors;     // n per depth: the successors of that node
    std::vector<Candidate> candidates;     // n per depth: the children of that node
    // The nodes to repair of the running iteration, in the order they were
    // put aside; they go into toRepair when the iteration ends.
    // (In blocks of one huge page: they grow to megabytes in a large search.)
    datastructures::ChunkedArray<ChainedHashOrder::Pending, 18, true> pendingRepairs;
};

// h(U, d) of the running engine.
float scoreBoundOf(const varset &U, int d);

Engine &theEngine() {
    if (!engine) {
        throw std::logic_error("depth-first search: no score file was read");
    }
    return *engine;
}

float scoreBoundOf(const varset &U, int d) { return theEngine().scoreBound(U, d); }

} // namespace

LeafList recordedLeaves(const varset &remaining) {
    DFSNode *node = engine ? engine->find(remaining) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("third stage: no depth-first node for the set '" + conventions::toString(remaining) +
                               "'");
    }
    return engine->leaves(*node);
}

void prefetchRecordedLeaves(const std::uint64_t *words, std::size_t wordCount, int step) {
    if (engine) {
        engine->prefetchLeaves(words, wordCount, step);
    }
}

void replaceRecordedLeaves(const varset &remaining, const std::vector<std::uint8_t> &leaves) {
    DFSNode *node = engine ? engine->find(remaining) : nullptr;
    if (node == nullptr) {
        throw std::logic_error("no depth-first node for the set '" + conventions::toString(remaining) + "'");
    }
    engine->replaceLeaves(*node, leaves);
}

const DFSNode *findNode(const varset &remaining) { return theEngine().find(remaining); }

void forEachNode(const std::function<void(const varset &, const DFSNode &)> &f) { theEngine().forEachNode(f); }

float bitPatternDifference(float newG, float oldG) {
    std::int32_t a;
    std::int32_t b;
    std::memcpy(&a, &newG, sizeof a);
    std::memcpy(&b, &oldG, sizeof b);
    return static_cast<float>(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

int firstUsableIndex(int d, int v) { return theEngine().firstUsable(d, v); }

boost::dynamic_bitset<> usableSets(int d, int v) { return theEngine().usableRow(d, v); }

void initBitsets(const varset &U, int d) { theEngine().initRow(U, d); }

const varset *placementParents(int p, varset &candidates, float &cost) {
    cost = spgs[p]->getScore(candidates);
    return spgs[p]->getParents();
}

void runSearch(const SearchPolicy &policy) { theEngine().run(policy); }

void readScoresAndBuild(const std::string &scoreFile, bool recordLeaves) {
    engine.reset();
    cache.read(scoreFile);
    variableCount = cache.getVariableCount();
    checkSearchVariableCount(variableCount);
    const int n = variableCount;

    spgs.clear();

    printf("Creating sparse parent graphs\n");
    for (int i = 0; i < n; i++) {
        spgs.push_back(std::make_unique<bestscorecalculators::SparseParentBitwise>(i, n));
        spgs.back()->initialize(cache);
    }

    printf("Creating bitset data structures\n");
    if (n <= DirectNodes<sizeof(DFSNode), false>::MAX_VARIABLES) {
        if (recordLeaves) {
            engine.reset(new TableEngine<DirectNodes<WIDE_NODE, true> >(n));
        } else {
            engine.reset(new TableEngine<DirectNodes<sizeof(DFSNode), false> >(n));
        }
    } else if (n <= 64) {
        engine.reset(new TableEngine<HashedNodes<1> >(n));
    } else if (n <= 128) {
        engine.reset(new TableEngine<HashedNodes<2> >(n));
    } else {
        engine.reset(new TableEngine<HashedNodes<4> >(n));
    }
}

LearnedNetwork reconstruct(const std::vector<std::uint8_t> &order) {
    const std::size_t n = static_cast<std::size_t>(variableCount);
    LearnedNetwork network;
    network.parents.assign(n, varset(n));
    network.cost = 0.0f;
    varset remaining(n);
    remaining.set(n - 1);
    for (std::size_t i = order.size(); i-- > 0;) {
        const int leaf = order[i];
        printf("leaf = %d\n", leaf);
        float score;
        const varset *parents = placementParents(leaf, remaining, score);
        if (parents == nullptr) {
            throw std::logic_error("depth-first search: a recorded order places a variable without a parent set");
        }
        network.cost += score;
        checkCostFinite(network.cost, leaf);
        printVarsetLine("BestParents: ", *parents);
        network.parents[leaf] = *parents;
        remaining.set(static_cast<std::size_t>(leaf));
        printVarsetLine("remainingVariables: ", remaining);
    }
    return network;
}

void searchStage(const std::string &scoreFile, const std::string &netFile,
                 const SearchPolicy &policy) {
    printf("Bremwick, DFBnB\n");
    printf("Dataset: '%s'\n", scoreFile.c_str());
    printf("Net file: '%s'\n", netFile.c_str());
    printf("Reading score cache: '%s'\n", scoreFile.c_str());
    readScoresAndBuild(scoreFile, policy.recordLeaves);
    checkClassHasEmptyParentSet(scoreFile);
    if (policy.ncpCounted) {
        checkStepCostsFinite();
    }
    printf("Initializing search variables\n");
    runSearch(policy);
    printf("Nodes expanded: %" PRId64 "\n", nodesExpanded);
}

void throwNoCompleteNetwork(const std::string &scoreFile) {
    if (overflowVariable >= 0) {
        throwCostNotFinite(overflowVariable);
    }
    throw std::runtime_error("No complete network: in every order some feature has no stored "
                             "parent set among the variables before it, in the score file: '" +
                             scoreFile + "'");
}

void printResult(const std::string &scoreFile, const std::string &netFile,
                 const std::string &timeFile, const boost::timer::cpu_timer &runTimer) {
    if (!incumbentFound && variableCount > 1) {
        throwNoCompleteNetwork(scoreFile);
    }
    LearnedNetwork network = reconstruct(incumbentOrder);
    optimalParents = network.parents;
    conventions::printParentSets(optimalParents);
    printf("cost: %f\n", network.cost);
    conventions::reportTime(runTimer, timeFile);
    conventions::printLearnedNetwork(optimalParents, false);
    conventions::writeNetFile(netFile, optimalParents);
}

void dfs(const std::string &scoreFile, const std::string &netFile, const std::string &timeFile,
         const SearchPolicy &policy) {
    boost::timer::cpu_timer runTimer;
    searchStage(scoreFile, netFile, policy);
    printResult(scoreFile, netFile, timeFile, runTimer);
}

bool parseCommandLine(int argc, char **argv, CommandLine &commandLine,
                      const std::function<void(boost::program_options::options_description &)>
                          &extraOptions) {
    namespace po = boost::program_options;
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    po::options_description description = conventions::makeDescription(
        "Learn an optimal Bayesian network using DFBnB.  Example usage: " + program + " iris.pss");
    conventions::addScoreFileOption(description, commandLine.scoreFile);
    conventions::addHFileOption(description, h_file);
    conventions::addDatanameOption(description, commandLine.dataname);
    description.add_options()("runningTime,r", po::value<int>(&commandLine.runningTime)->default_value(0),
                              "The maximum running time for the algorithm.  0 means no running time.");
    conventions::addNetFileOption(description, commandLine.netFile);
    conventions::addTimeFileOption(description, commandLine.timeFile);
    if (extraOptions) {
        extraOptions(description);
    }
    description.add_options()("help,h", "Show this help message.");
    if (argc < 1) {
        std::cout << description << std::endl;
        return true;
    }
    po::positional_options_description positional;
    positional.add("scoreFile", 1);
    positional.add("hFile", 1);
    positional.add("dataname", 1);
    po::variables_map vm;
    return conventions::parseCommandLine(argc, argv, description, positional, vm);
}

void appendPruneCount(const std::string &timeFile) {
    conventions::appendToTimeFile(timeFile, "num_prune: " + std::to_string(num_prune) + "\n");
}

int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchStages &stages,
                   const std::string &closingLine,
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions) {
    if (parseCommandLine(argc, argv, commandLine, extraOptions)) {
        return 0;
    }
    num_prune = 0;
    MI_select();
    stages(commandLine);
    appendPruneCount(commandLine.timeFile);
    if (!closingLine.empty()) {
        printf("%s\n", closingLine.c_str());
    }
    return 0;
}

int depthFirstMain(int argc, char **argv, CommandLine &commandLine, const SearchPolicy &policy,
                   const std::string &closingLine,
                   const std::function<void(boost::program_options::options_description &)>
                       &extraOptions) {
    return depthFirstMain(
        argc, argv, commandLine,
        SearchStages([&policy](const CommandLine &line) {
            dfs(line.scoreFile, line.netFile, line.timeFile, policy);
        }),
        closingLine, extraOptions);
}

} // namespace depthfirst

float h(const varset &U, int d) { return depthfirst::scoreBoundOf(U, d); }
