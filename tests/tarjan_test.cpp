// Strongly connected components of the graph of a list of parent sets.

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "datastructures/TarjansAlgorithm.h"

using datastructures::TarjansAlgorithm;

namespace {

typedef std::vector<std::vector<int> > Components;
typedef std::vector<std::pair<int, int> > Edges;  // (child, parent)

// Builds one n-bit parent set per vertex and sets bit `parent` in the child's set, so a repeated
// edge sets the same bit again. For example, n=3 with edges {(1,0),(2,1)} gives vertex 1 the
// parent 0 and vertex 2 the parent 1.
std::vector<boost::dynamic_bitset<> > parentSets(int n, const Edges &edges) {
    std::vector<boost::dynamic_bitset<> > parents(static_cast<std::size_t>(n),
                                                  boost::dynamic_bitset<>(n));
    for (const auto &e : edges) {
        parents[static_cast<std::size_t>(e.first)].set(static_cast<std::size_t>(e.second));
    }
    return parents;
}

struct GraphCase {
    std::string name;
    int n;
    Edges edges;
    Components expected;
};

std::ostream &operator<<(std::ostream &os, const GraphCase &c) { return os << c.name; }

class SccGraph : public ::testing::TestWithParam<GraphCase> {};

// EXPECT_EQ compares whole nested vectors, so both the order of the components and the order of
// the vertices inside each one must match.
TEST_P(SccGraph, ComponentsInCompletionOrder) {
    const GraphCase &c = GetParam();
    TarjansAlgorithm tarjan(c.n);
    std::vector<boost::dynamic_bitset<> > parents = parentSets(c.n, c.edges);
    EXPECT_EQ(tarjan.getSCCs(parents), c.expected);
}

// The lambda turns each case name into the test name. In ChainChildCompletesFirst, the edges 0→1→2
// run from parent to child, and the expected result lists the child component {2} before its
// parent: {{2},{1},{0}}.
INSTANTIATE_TEST_SUITE_P(
    Graphs, SccGraph,
    ::testing::Values(
        GraphCase{"Empty", 0, {}, {}},
        GraphCase{"NoParents", 3, {}, {{0}, {1}, {2}}},
        GraphCase{"ChainChildCompletesFirst", 3, {{1, 0}, {2, 1}}, {{2}, {1}, {0}}},
        GraphCase{"TwoCycleRootLast", 3, {{0, 1}, {1, 0}, {2, 0}}, {{2}, {1, 0}}},
        GraphCase{"SelfParent", 2, {{0, 0}, {1, 0}}, {{1}, {0}}},
        GraphCase{"ThreeCycle", 3, {{1, 0}, {2, 1}, {0, 2}}, {{2, 1, 0}}},
        // 0 -> 2 -> 1 -> 0 is one cycle; 3 hangs below it, 4 is alone.
        GraphCase{"CycleWithTail", 5, {{2, 0}, {1, 2}, {0, 1}, {3, 1}}, {{3}, {1, 2, 0}, {4}}},
        // Two cycles joined by an edge from the second into the first.
        GraphCase{"TwoCycles", 4, {{1, 0}, {0, 1}, {3, 2}, {2, 3}, {0, 2}},
                  {{1, 0}, {3, 2}}},
        GraphCase{"ParentWithHigherIndex", 3, {{0, 2}}, {{0}, {1}, {2}}},
        GraphCase{"Diamond", 4, {{1, 0}, {2, 0}, {3, 1}, {3, 2}},
                  {{3}, {1}, {2}, {0}}}),
    [](const ::testing::TestParamInfo<GraphCase> &info) { return info.param.name; });

// One object is reused across calls. After the chain call, an empty parent list still gives the
// chain order. The back edge 2→0 then closes 0→1→2→0 into the single component {2,1,0}, so earlier
// edges are kept.
TEST(Tarjan, EdgesOfEarlierCallsStay) {
    TarjansAlgorithm tarjan(3);
    std::vector<boost::dynamic_bitset<> > chain = parentSets(3, {{1, 0}, {2, 1}});
    EXPECT_EQ(tarjan.getSCCs(chain), (Components{{2}, {1}, {0}}));
    std::vector<boost::dynamic_bitset<> > none = parentSets(3, {});
    EXPECT_EQ(tarjan.getSCCs(none), (Components{{2}, {1}, {0}}));
    std::vector<boost::dynamic_bitset<> > back = parentSets(3, {{0, 2}});
    EXPECT_EQ(tarjan.getSCCs(back), (Components{{2, 1, 0}}));
}

// A negative size is accepted and, with no parent sets, yields an empty list.
TEST(Tarjan, NegativeSizeGivesNoComponents) {
    TarjansAlgorithm tarjan(-3);
    std::vector<boost::dynamic_bitset<> > none;
    EXPECT_TRUE(tarjan.getSCCs(none).empty());
}

// Random graphs against reachability: the components are exactly the classes
// of mutually reachable vertices, every vertex appears once, and a component
// comes after every other component it reaches along parent-to-child edges.
TEST(Tarjan, RandomGraphsMatchReachability) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; trial++) {
        // n ranges from 1 to 12.
        const int n = 1 + static_cast<int>(rng() % 12);
        const int density = 1 + static_cast<int>(rng() % 4);  // about 1 in (n / density)
        Edges edges;
        for (int child = 0; child < n; child++) {
            for (int parent = 0; parent < n; parent++) {
                // Each ordered pair, self pairs included, becomes an edge with chance density/n.
                // For example, n=8 and density=2 give 1 in 4. When density ≥ n, as with n=1, every
                // pair is an edge.
                if (static_cast<int>(rng() % static_cast<unsigned>(n)) < density) {
                    edges.emplace_back(child, parent);
                }
            }
        }
        // reach[a][b]: b can be reached from a along parent-to-child edges.
        std::vector<std::vector<bool> > reach(n, std::vector<bool>(n, false));
        for (int v = 0; v < n; v++) {
            reach[v][v] = true;
        }
        for (const auto &e : edges) {
            // reach is indexed as [parent][child], so reachability follows edges from parent to
            // child.
            reach[e.second][e.first] = true;
        }
        // This is a transitive closure. k must be the outermost loop so that paths through
        // vertices 0..k are complete before k+1 is used as an intermediate.
        for (int k = 0; k < n; k++) {
            for (int a = 0; a < n; a++) {
                for (int b = 0; b < n; b++) {
                    if (reach[a][k] && reach[k][b]) {
                        reach[a][b] = true;
                    }
                }
            }
        }

        TarjansAlgorithm tarjan(n);
        std::vector<boost::dynamic_bitset<> > parents = parentSets(n, edges);
        const Components sccs = tarjan.getSCCs(parents);

        // A value of -1 marks a vertex not yet placed, which catches both a vertex listed twice
        // and a vertex never listed.
        std::vector<int> componentOf(n, -1);
        for (std::size_t c = 0; c < sccs.size(); c++) {
            for (int v : sccs[c]) {
                ASSERT_EQ(componentOf[v], -1) << "vertex " << v << " twice, trial " << trial;
                componentOf[v] = static_cast<int>(c);
            }
        }
        for (int a = 0; a < n; a++) {
            ASSERT_NE(componentOf[a], -1) << "vertex " << a << " missing, trial " << trial;
            for (int b = 0; b < n; b++) {
                const bool mutual = reach[a][b] && reach[b][a];
                ASSERT_EQ(componentOf[a] == componentOf[b], mutual)
                    << "vertices " << a << ", " << b << " trial " << trial;
                // A one-way reach from a to b requires b's component to have a smaller index. For
                // example, in TwoCycleRootLast, 0 reaches 2, so {2} at index 0 comes before {1,0}
                // at index 1.
                if (reach[a][b] && !mutual) {
                    ASSERT_GT(componentOf[a], componentOf[b])
                        << a << " reaches " << b << " but completes first, trial " << trial;
                }
            }
        }
    }
}

} // namespace
