#ifndef BNSL_SEARCH_DEPTHFIRSTENGINE_H
#define BNSL_SEARCH_DEPTHFIRSTENGINE_H

// The depth-first branch and bound engine over a node table (see
// search/DepthFirstSearch.h for the search it carries out): run() makes the
// root and the goal, then repeats search iterations, each expanding the nodes
// put aside for repair by the last one, in the order ChainedHashOrder gives
// them; expand() is the recursive expansion of the node at a depth of the
// stack; a node whose known way down to the goal beats the incumbent gives a
// new incumbent, its removal order rebuilt from the nodes' leaf chains.
// Invariants:
//   - the stack holds, per depth d, the node under expansion there and its
//     set (U at depth d has n - d members), the usable parent sets of that set
//     (UsableParentSets) and its text (DepthFirstTrace);
//   - a node's g, leaf and stamp change only when a cheaper path reaches it;
//     its hExact and exactLeaf only when a cheaper way down is found;
//   - a table chosen when the engine is compiled (Table: HashedNodes or
//     DirectNodes) and its leaf word's LeafStore: the hot path has no virtual
//     call; Engine is the width-independent face the search's functions use.

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "datastructures/ChainedHashOrder.h"
#include "datastructures/ChunkedArray.h"
#include "datastructures/LargeVector.h"
#include "datastructures/Prefetch.h"
#include "search/DepthFirstNode.h"
#include "search/DepthFirstSearch.h"
#include "search/DepthFirstTrace.h"
#include "search/LeafStore.h"
#include "search/NCP.h"
#include "search/UsableParentSets.h"
#include "search/program/Conventions.h"
#include "search/program/TextOutput.h"

namespace depthfirst {

// The nodes to repair, in the order the search expands them in the next
// iteration. Like the map it stands for, it lives as long as the program and
// keeps its bucket count from one search to the next.
extern datastructures::ChainedHashOrder toRepair;

// The variable whose placement first made a path cost go beyond single
// precision in the last search (such paths are left out); -1 when none did.
extern int overflowVariable;

inline void noteOverflow(float cost, int variable) {
    if (!(cost <= FLT_MAX) && overflowVariable < 0) {
        overflowVariable = variable;
    }
}

// The cost of placing p with `parents` under the objective; `score` is the
// parent set's own cost.
inline float placementCost(const SearchPolicy &policy, int p, const varset &parents, float score) {
    if (policy.objective == SearchPolicy::SCORE_OBJECTIVE) {
        return score;
    }
    return NCPi(parents, static_cast<std::uint8_t>(p));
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

template <class Table>
class TableEngine final : public Engine {
public:
    typedef typename Table::Set Set;

    explicit TableEngine(int variables)
        : n(variables), rows(spgs), table(variables), trace(variables) {
        const std::size_t count = static_cast<std::size_t>(n);
        nodeStack.assign(count + 1, nullptr);
        keyStack.assign(count + 1, Set());
        successors.assign(count * count + 1, Successor{0.0f, nullptr});
        candidates.resize(count * count + 1);
        bound.assign(count, 0.0);
        counted.assign(count, 0);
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
        initNode(rootNode, 0.0f, rows.scoreBound(all, 0), FLT_MAX, 0);

        Set goalSet;
        goalSet.set(static_cast<std::size_t>(n - 1));
        DFSNode &goal = table.node(table.findOrAdd(goalSet, table.hint(goalSet)).first);
        initNode(goal, FLT_MAX, 0.0f, 0.0f, 0);

        optimal = FLT_MAX;
        incumbentOrder.clear();
        incumbentFound = false;
        rootNode.state |= DFSNode::IN_REPAIR;
        pendingRepairs.clear();
        pendingRepairs.push_back(datastructures::ChainedHashOrder::pending(ROOT, repairHash(all)));
        nodesExpanded = 0;

        // The trace lines of this search; written out before anything else
        // is printed, and when the search ends (also on an error).
        textout::BulkOutput output{DepthFirstTrace::BUFFER_BYTES};
        const DepthFirstTrace::Attached attached(trace, output);

        datastructures::LargeVector<std::uint32_t> list;
        for (;;) {
            // The nodes put aside during the last iteration, in the order
            // they were put aside.
            toRepair.visitOrder(pendingRepairs, pendingRepairs.size(), list);
            pendingRepairs.clear();
            if (list.empty()) {
                break;
            }
            trace.write();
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
                    trace.printLayer(layer);
                }
                nodeStack[layer] = &nodeOf(id);
                keyStack[layer] = key;
                if (i == 0) {
                    // (The others' were started one node before.)
                    prefetchChildren(key);
                }
                rows.startRowsFromSet(key, layer);
                trace.setNodeText(layer, key);
                expand(layer);
            }
            iteration += 1;
            nextStamp();
        }
    }

    void initRow(const varset &U, int d) override { rows.fillRow(Set::of(U), d); }

    int firstUsable(int d, int v) const override { return rows.firstUsable(d, v); }

    boost::dynamic_bitset<> usableRow(int d, int v) const override { return rows.usableRow(d, v); }

    float scoreBound(const varset &U, int d) const override { return rows.scoreBound(Set::of(U), d); }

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
            datastructures::prefetchLine(address);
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

    std::size_t repairHash(const Set &key) const {
        return datastructures::ChainedHashOrder::varsetHash(key.words, static_cast<std::size_t>(n));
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
        trace.printSetLine("new solution: ", uKey);
        trace.write();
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
        const int *firsts = rows.firsts(d);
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
            const std::size_t position = rows.position(p, k);
            cand.c = scoreObjective ? rows.cost(position) : rows.ncp(position);
            cand.p = static_cast<std::uint8_t>(p);
            cand.key = uKey;
            cand.key.reset(p);
            cand.hint = table.hint(cand.key);
            table.prefetch(cand.hint);
        });
        // Written while the children's memory is on its way.
        trace.printExpandedLine("U->getSubnetwork(): ", d);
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
                    policy.estimate == SearchPolicy::SCORE_BOUND ? rows.scoreBound(C, d) : ncpBound(C);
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
                        trace.printLeafTrace("1push: ", d, leaf);
                    }
                }
                if (!(S.state & DFSNode::IN_REPAIR)) {
                    S.state |= DFSNode::IN_REPAIR;
                    pendingRepairs.push_back(datastructures::ChainedHashOrder::pending(id, repairHash(C)));
                }
                continue;
            }
            if (gNew == S.g) {
                if (recordLeaves) {
                    leafStore.append(Table::leaves(S), leaf);
                    if (policy.pushTraces) {
                        trace.printLeafTrace("3push: ", d, leaf);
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
                    trace.printLeafTrace("4push: ", d, leaf);
                }
            }
            if (dropped) {
                if (policy.boundTraceWithSet) {
                    trace.printExpandedLine("branch and bound", d);
                } else {
                    trace.printTraceLine("branch and bound\n");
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
                rows.buildRows(d, uKey);
            }
            rows.startRowsFromParent(d, C, S->leaf);
            trace.setChildText(d, S->leaf);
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
            trace.printHExact(U.hExact, U.g);
        }

        if (U.hExact < FLT_MAX && U.g + U.hExact < optimal) {
            recordIncumbent(uKey, U);
        }
    }

    const int n;
    const SearchPolicy *active = nullptr;
    // The stamp of the running iteration (see DFSNode::stamp).
    std::uint8_t stamp = 1;

    UsableParentSets<Set> rows;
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
    // The trace lines of the running search (see run).
    DepthFirstTrace trace;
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
    datastructures::ChunkedArray<datastructures::ChainedHashOrder::Pending, 18, true> pendingRepairs;
};

} // namespace depthfirst

#endif
