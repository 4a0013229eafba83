// The search node's ordering and the indexed priority queue built on it.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datastructures/Node.h"
#include "datastructures/PriorityQueue.h"
#include "support/CaptureOutput.h"

using testsupport::captureStdout;

namespace {

// A node with the given costs whose set has `members` of `bits` bits set.
Node makeNode(float g, float h, int members, int bits = 300) {
    Node n;
    n.g = g;
    n.h = h;
    n.subnetwork.resize(static_cast<std::size_t>(bits));
    for (int i = 0; i < members; i++) {
        n.subnetwork.set(static_cast<std::size_t>(i));
    }
    n.leaf = 0;
    n.heapIndex = 0;
    return n;
}

Node *newNode(float g, float h, int members, int bits = 300) {
    return new Node(makeNode(g, h, members, bits));
}

// ------------------------------------------------------------ node ordering

struct OrderCase {
    std::string name;
    float ga, ha;
    int ca;
    float gb, hb;
    int cb;
    bool aBelowB;  // CompareNodeStar(a, b)
    bool bBelowA;  // CompareNodeStar(b, a)
};

std::ostream &operator<<(std::ostream &os, const OrderCase &c) { return os << c.name; }

class NodeOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NodeOrder, RanksByCostThenByPlacedVariables) {
    const OrderCase &c = GetParam();
    Node a = makeNode(c.ga, c.ha, c.ca);
    Node b = makeNode(c.gb, c.hb, c.cb);
    CompareNodeStar ranksBelow;
    EXPECT_EQ(ranksBelow(&a, &b), c.aBelowB);
    EXPECT_EQ(ranksBelow(&b, &a), c.bBelowA);
}

const float kAbove075 = std::nextafter(0.75f, 2.0f);  // 0.75 + 2^-24
const float kAbove1 = std::nextafter(1.0f, 2.0f);     // 1 + 2^-23

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeOrder,
    ::testing::Values(
        OrderCase{"HigherCostRanksBelow", 10, 0, 1, 9, 0, 1, true, false},
        OrderCase{"SumOfGAndHCounts", 1, 9, 1, 5, 4.5f, 1, true, false},
        OrderCase{"SmallerGLargerSumRanksBelow", 1, 5, 1, 4, 1, 1, true, false},
        OrderCase{"TieFewerVariablesRanksBelow", 4, 1, 3, 2, 3, 5, true, false},
        OrderCase{"TieEqualCounts", 4, 1, 3, 2, 3, 3, false, false},
        OrderCase{"TieWithinEpsilonBelowOne", 0.75f, 0, 3, kAbove075, 0, 5, true, false},
        OrderCase{"EpsilonApartIsNoTie", kAbove1, 0, 5, 1.0f, 0, 3, true, false},
        OrderCase{"EpsilonApartIsNoTieReversed", 1.0f, 0, 5, kAbove1, 0, 3, false, true},
        // Member counts are kept modulo 256: 256 members count as 0.
        OrderCase{"CountsModulo256", 2, 0, 256, 2, 0, 1, true, false},
        OrderCase{"CountsModulo256Equal", 2, 0, 257, 2, 0, 1, false, false}),
    [](const ::testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

// ---------------------------------------------------------- priority queue

// Every node is at its heapIndex and no node ranks above its parent.
::testing::AssertionResult heapIsValid(const PriorityQueue &q) {
    CompareNodeStar ranksBelow;
    for (std::size_t p = 0; p < q.heap.size(); p++) {
        if (q.heap[p]->heapIndex != static_cast<int>(p)) {
            return ::testing::AssertionFailure()
                   << "node at " << p << " has heapIndex " << q.heap[p]->heapIndex;
        }
        if (p > 0 && ranksBelow(q.heap[(p - 1) / 2], q.heap[p])) {
            return ::testing::AssertionFailure() << "node at " << p << " outranks its parent";
        }
    }
    return ::testing::AssertionSuccess();
}

// Owns the nodes of a test.
struct NodePool {
    std::vector<std::unique_ptr<Node> > nodes;
    Node *add(float g, float h = 0, int members = 0) {
        nodes.emplace_back(newNode(g, h, members));
        return nodes.back().get();
    }
};

TEST(PriorityQueue, PopsInCostOrderKeepingHeapIndices) {
    NodePool pool;
    PriorityQueue q;
    Node *five = pool.add(5), *three = pool.add(3), *four = pool.add(4);
    for (Node *n : {five, three, four}) {
        q.push(n);
        ASSERT_TRUE(heapIsValid(q));
    }
    EXPECT_EQ(q.peek(), three);
    for (Node *expected : {three, four, five}) {
        EXPECT_EQ(q.pop(), expected);
        EXPECT_EQ(expected->heapIndex, 0);
        ASSERT_TRUE(heapIsValid(q));
    }
    EXPECT_TRUE(q.empty());
}

TEST(PriorityQueue, TieGoesToMorePlacedVariables) {
    NodePool pool;
    PriorityQueue q;
    Node *fewer = pool.add(2, 1, 2), *more = pool.add(1, 2, 4);
    q.push(fewer);
    q.push(more);
    EXPECT_EQ(q.pop(), more);
    EXPECT_EQ(q.pop(), fewer);
}

TEST(PriorityQueue, RightChildMovesUpOnATie) {
    NodePool pool;
    PriorityQueue q;
    Node *top = pool.add(1), *left = pool.add(2), *right = pool.add(2), *last = pool.add(9);
    for (Node *n : {top, left, right, last}) {
        q.push(n);
    }
    ASSERT_EQ(q.heap, (std::vector<Node *>{top, left, right, last}));
    EXPECT_EQ(q.pop(), top);
    EXPECT_EQ(q.heap, (std::vector<Node *>{right, left, last}));
    EXPECT_TRUE(heapIsValid(q));

    // update moving down takes the same child.
    PriorityQueue q2;
    for (Node *n : {top, left, right}) {
        q2.push(n);
    }
    top->g = 10;
    q2.update(top);
    EXPECT_EQ(q2.heap, (std::vector<Node *>{right, left, top}));
    EXPECT_TRUE(heapIsValid(q2));
    q2.clearNoDelete();
}

TEST(PriorityQueue, UpdateMovesANodeUpOrDown) {
    NodePool pool;
    PriorityQueue q;
    std::vector<Node *> nodes;
    for (int i = 0; i < 7; i++) {
        nodes.push_back(pool.add(static_cast<float>(10 + i)));
        q.push(nodes.back());
    }
    Node *bottom = q.heap.back();
    bottom->g = 1;
    q.update(bottom);
    EXPECT_EQ(q.peek(), bottom);
    EXPECT_EQ(bottom->heapIndex, 0);
    EXPECT_TRUE(heapIsValid(q));

    Node *top = q.peek();
    top->g = 100;
    q.update(top);
    EXPECT_NE(q.peek(), top);
    EXPECT_EQ(q.peek()->heapIndex, 0);
    EXPECT_GE(top->heapIndex, 3);  // a leaf of a heap of 7
    EXPECT_EQ(q.heap[static_cast<std::size_t>(top->heapIndex)], top);
    EXPECT_TRUE(heapIsValid(q));

    // A node whose order did not change stays where it is, and so do the others.
    const std::vector<Node *> before = q.heap;
    Node *middle = q.heap[1];
    middle->h = 0.5f;
    q.update(middle);
    EXPECT_EQ(q.heap, before);
    EXPECT_TRUE(heapIsValid(q));
    q.clearNoDelete();
    EXPECT_TRUE(q.empty());
}

TEST(PriorityQueue, EmptyQueueAndForeignNodesThrow) {
    PriorityQueue q;
    EXPECT_THROW(q.pop(), std::out_of_range);
    EXPECT_THROW(q.peek(), std::out_of_range);
    NodePool pool;
    Node *in = pool.add(1), *out = pool.add(2);
    q.push(in);
    out->heapIndex = 0;  // not the node at position 0
    EXPECT_THROW(q.update(out), std::invalid_argument);
    out->heapIndex = 5;  // past the end
    EXPECT_THROW(q.update(out), std::invalid_argument);
    out->heapIndex = -1;
    EXPECT_THROW(q.update(out), std::invalid_argument);
    EXPECT_EQ(q.pop(), in);
    EXPECT_THROW(q.update(in), std::invalid_argument);  // popped already
    EXPECT_THROW(q.pop(), std::out_of_range);
}

// The heap steps on their own: every node they write into a position gets
// that position plus the offset; nodes they do not move keep their value.
TEST(PriorityQueue, HeapStepsRecordPositionPlusOffset) {
    NodePool pool;
    Node *g0 = pool.add(0), *g1 = pool.add(1), *g2 = pool.add(2), *g3 = pool.add(3);
    g2->heapIndex = -7;
    std::vector<Node *> heap = {g1, g3, g2, g0};
    // Sift the last node up from position 3.
    priority_queue::push_heap_hole(heap.data(), 3, 0, g0, 10);
    EXPECT_EQ(heap, (std::vector<Node *>{g0, g1, g2, g3}));
    EXPECT_EQ(g0->heapIndex, 10);
    EXPECT_EQ(g1->heapIndex, 11);
    EXPECT_EQ(g3->heapIndex, 13);
    EXPECT_EQ(g2->heapIndex, -7);
    // Fill the hole at the top (g0 taken out) with a new value: the smaller
    // child g1 moves up, then the single left child g3 of position 1.
    Node *g5 = pool.add(5);
    priority_queue::adjust_heap(heap.data(), 0, 4, g5, 20);
    EXPECT_EQ(heap, (std::vector<Node *>{g1, g3, g2, g5}));
    EXPECT_EQ(g1->heapIndex, 20);
    EXPECT_EQ(g3->heapIndex, 21);
    EXPECT_EQ(g5->heapIndex, 23);
    EXPECT_EQ(g2->heapIndex, -7);
}

TEST(PriorityQueue, ClearDeletesTheNodesWithTraceLines) {
    PriorityQueue q;
    q.push(newNode(2, 0, 1, 3));   // set 001
    q.push(newNode(1, 0, 2, 3));   // set 011, goes to the top
    const std::string out = captureStdout([&] { q.clear(); });
    EXPECT_EQ(out, "Clearing the priority queue\n"
                   "pq deleting node: '011'\n"
                   "the node was not null\n"
                   "the node was deleted\n"
                   "pq deleting node: '001'\n"
                   "the node was not null\n"
                   "the node was deleted\n"
                   "the pq is completely clear\n");
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(captureStdout([&] { q.clear(); }),
              "Clearing the priority queue\nthe pq is completely clear\n");
}

// Random pushes, pops and cost changes against a plain list of the nodes in
// the queue: after every step the heap is valid, every pop returns a node of
// the least (g + h, fewest-variables-last) key, and the final drain pops the
// keys in sorted order. Costs are whole numbers so that ties are exact.
TEST(PriorityQueue, RandomOperationsMatchASortedReference) {
    typedef std::pair<float, int> Key;  // g + h, then minus the member count
    auto keyOf = [](const Node *n) {
        return Key(n->g + n->h, -static_cast<int>(n->subnetwork.count()));
    };
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> cost(0, 30), members(0, 8), op(0, 9);
        NodePool pool;
        PriorityQueue q;
        std::vector<Node *> live;
        for (int step = 0; step < 400; step++) {
            const int what = op(rng);
            if (what < 4 || live.empty()) {
                Node *n = pool.add(static_cast<float>(cost(rng)),
                                   static_cast<float>(cost(rng) % 5), members(rng));
                q.push(n);
                live.push_back(n);
            } else if (what < 7) {
                Node *top = q.pop();
                Key least = keyOf(live[0]);
                for (Node *n : live) {
                    least = std::min(least, keyOf(n));
                }
                ASSERT_EQ(keyOf(top), least) << "seed " << seed << " step " << step;
                auto it = std::find(live.begin(), live.end(), top);
                ASSERT_NE(it, live.end());
                live.erase(it);
            } else {
                Node *n = live[static_cast<std::size_t>(rng() % live.size())];
                n->g = static_cast<float>(cost(rng));
                q.update(n);
            }
            ASSERT_EQ(q.size(), live.size());
            ASSERT_TRUE(heapIsValid(q)) << "seed " << seed << " step " << step;
        }
        std::vector<Key> expected;
        for (Node *n : live) {
            expected.push_back(keyOf(n));
        }
        std::sort(expected.begin(), expected.end());
        std::vector<Key> popped;
        while (!q.empty()) {
            popped.push_back(keyOf(q.pop()));
            ASSERT_TRUE(heapIsValid(q));
        }
        EXPECT_EQ(popped, expected) << "seed " << seed;
    }
}

} // namespace
