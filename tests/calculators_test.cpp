// The best-score calculators (list, bitwise, tree) and their factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bestscorecalculators/BestScoreCreator.h"
#include "bestscorecalculators/SparseParentBitwise.h"
#include "bestscorecalculators/SparseParentList.h"
#include "bestscorecalculators/SparseParentTree.h"
#include "scoring/ScoreCache.h"

using namespace bestscorecalculators;
using scoring::ScoreCache;
using scoring::ScoreMap;

namespace {

// ------------------------------------------------------------------ helpers

varset setOf(int n, const std::vector<int> &members) {
    // The set is sized to n bits so that it compares equal to map keys built over the same n
    // variables; sets of different sizes never compare equal. Every member must be below n.
    varset s(static_cast<varset::size_type>(n));
    for (int m : members) {
        s.set(static_cast<varset::size_type>(m));
    }
    return s;
}

// set() with no argument sets every bit. The result serves as the query that admits every stored
// set, and as the set at which the repeated-scan construction below stops.
varset fullSet(int n) {
    varset s(static_cast<varset::size_type>(n));
    s.set();
    return s;
}

// A cache of n variables holding the given score maps (and no network).
void fill(ScoreCache &cache, int n, const std::vector<ScoreMap> &maps) {
    // The variable count has to be set first: the loop dereferences scoreMaps[i] for each i below
    // n. maps must hold at least n entries.
    cache.setVariableCount(n);
    for (int i = 0; i < n; i++) {
        *cache.scoreMaps[i] = maps[i];
    }
}

// Calculators made by the factory, released through the base pointer.
typedef std::vector<std::unique_ptr<BestScoreCalculator> > Calculators;
Calculators make(const std::string &type, ScoreCache &cache) {
    Calculators owned;
    // create hands back raw pointers. Wrapping each one in a unique_ptr makes the test the owner,
    // so every calculator is deleted through the base pointer when the vector goes out of scope.
    for (BestScoreCalculator *c : create(type, cache)) {
        owned.emplace_back(c);
    }
    return owned;
}

// The brute-force answer: the lowest cost among the stored sets inside the
// candidates (FLT_MAX when none), and every stored set that has it.
float bruteForce(const ScoreMap &map, const varset &candidates, std::vector<varset> &winners) {
    // Starting from FLT_MAX means an empty map, or one where no set fits, returns FLT_MAX with no
    // winners.
    float best = FLT_MAX;
    winners.clear();
    for (const ScoreMap::value_type &entry : map) {
        bool fits = true;
        // A stored set fits when each of its members is also a candidate. For example, {0, 2} fits
        // candidates {0, 1, 2}, but against candidates {0, 1} it fails at j = 2.
        for (std::size_t j = 0; j < entry.first.size(); j++) {
            if (entry.first[j] && !candidates[j]) {
                fits = false;
            }
        }
        if (!fits) {
            continue;
        }
        // A strictly lower cost empties the winner list, and the check below then adds this set as
        // the first winner. Equal costs only append, so every tied set is kept as an acceptable
        // answer.
        if (entry.second < best) {
            best = entry.second;
            winners.clear();
        }
        if (entry.second == best) {
            winners.push_back(entry.first);
        }
    }
    return best;
}

// A null result is never a winner. Callers reach this only after a query that should succeed.
bool isWinner(const std::vector<varset> &winners, const varset *parents) {
    if (parents == nullptr) {
        return false;
    }
    for (const varset &w : winners) {
        if (w == *parents) {
            return true;
        }
    }
    return false;
}

// Random score maps: per variable, sets over the other variables, stored with
// probability `density`; the empty set is left out with probability
// `noEmpty`. With ties, costs come from a few values (0 included, which the
// tree attaches in a later pass); otherwise from a continuous range.
std::vector<ScoreMap> randomMaps(std::mt19937 &rng, int n, double density, double noEmpty,
                                 bool ties) {
    // The draws from rng come in a fixed order for each variable and mask, so a given seed always
    // yields the same maps.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<ScoreMap> maps(static_cast<std::size_t>(n));
    for (int v = 0; v < n; v++) {
        // Each mask below 2^n is one subset of the n variables. At the tests' largest n of 9, that
        // is 512 subsets per variable.
        for (unsigned long mask = 0; mask < (1ul << n); mask++) {
            // Sets containing the variable itself are skipped, so no variable is ever offered as
            // its own parent.
            if (mask & (1ul << v)) {
                continue;
            }
            // With noEmpty at 0, unit(rng) >= 0 always holds, so the empty set is always stored.
            // Every other set is stored with probability density.
            bool store = mask == 0 ? unit(rng) >= noEmpty : unit(rng) < density;
            if (!store) {
                continue;
            }
            // The constructor takes the low n bits of mask. For example, with n = 3, mask 5 gives
            // {0, 2}.
            varset s(static_cast<varset::size_type>(n), mask);
            // Tied costs are rng() % 5 times 0.5: one of 0, 0.5, 1, 1.5 or 2. Untied costs lie in
            // [0, 100).
            float cost = ties ? static_cast<float>(rng() % 5) * 0.5f
                              : static_cast<float>(unit(rng) * 100.0);
            maps[v][s] = cost;
        }
    }
    return maps;
}

// --------------------------------------------------------- differential test

TEST(Calculators, AgreeWithBruteForceOnRandomMaps) {
    // The fixed seed makes every round, and so every failure, reproducible.
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // n cycles through 1 to 8. This keeps the full subset enumeration in randomMaps small.
        const int n = 1 + round % 8;
        std::vector<ScoreMap> maps =
            randomMaps(rng, n, 0.15 + unit(rng) * 0.6, round % 4 == 0 ? 0.3 : 0.0, round % 2 == 0);
        ScoreCache cache;
        fill(cache, n, maps);

        Calculators lists = make("list", cache);
        Calculators bitwise = make("bitwise", cache);
        bool everyEmptySet = true;
        for (const ScoreMap &m : maps) {
            everyEmptySet = everyEmptySet && m.count(varset(static_cast<varset::size_type>(n)));
        }
        Calculators trees;
        if (everyEmptySet) {
            trees = make("tree", cache);
        } else {
            EXPECT_THROW(make("tree", cache), std::out_of_range);
        }

        for (int v = 0; v < n; v++) {
            // A reference dynamic_cast throws bad_cast if the factory produced a different type,
            // which fails the test.
            SparseParentList &list = dynamic_cast<SparseParentList &>(*lists[v]);
            SparseParentBitwise &bits = dynamic_cast<SparseParentBitwise &>(*bitwise[v]);
            SparseParentTree *tree =
                trees.empty() ? nullptr : &dynamic_cast<SparseParentTree &>(*trees[v]);
            const int size = static_cast<int>(maps[v].size());
            // The list and bitwise calculators each keep every stored set, so their sizes equal
            // the map's size.
            ASSERT_EQ(size, list.size());
            ASSERT_EQ(size, bits.size());

            // Positions: ascending cost, the same set in both.
            for (int k = 0; k < size; k++) {
                // At each position, both calculators must hold the same set and score, and that
                // score must be exactly the map's cost for the set. The pairwise check then
                // confirms the ascending order.
                EXPECT_EQ(list.getScore(k), bits.getScore(k));
                EXPECT_EQ(*list.getParents(k), *bits.getParents(k));
                EXPECT_EQ(maps[v].at(*list.getParents(k)), list.getScore(k));
                if (k > 0) {
                    EXPECT_LE(list.getScore(k - 1), list.getScore(k));
                }
            }
            // Masks: n of them, size() bits each, bit k set when set k lacks w.
            ASSERT_EQ(static_cast<std::size_t>(n), bits.exclusionMasks.size());
            for (int w = 0; w < n; w++) {
                ASSERT_EQ(static_cast<std::size_t>(size), bits.exclusionMasks[w].size());
                for (int k = 0; k < size; k++) {
                    EXPECT_EQ(!bits.parents[k][w], bits.exclusionMasks[w][k]);
                }
            }

            // The queries are the empty set, the full set, and 25 random sets, each of which
            // includes each variable with probability one half.
            std::vector<varset> queries = {varset(static_cast<varset::size_type>(n)),
                                           fullSet(n)};
            for (int q = 0; q < 25; q++) {
                varset c(static_cast<varset::size_type>(n));
                for (int j = 0; j < n; j++) {
                    if (unit(rng) < 0.5) {
                        c.set(static_cast<varset::size_type>(j));
                    }
                }
                queries.push_back(c);
            }
            for (varset &candidates : queries) {
                std::vector<varset> winners;
                const float expected = bruteForce(maps[v], candidates, winners);
                // Exact float equality holds because a successful query returns a stored cost
                // unchanged.
                EXPECT_EQ(expected, list.getScore(candidates));
                EXPECT_EQ(expected, bits.getScore(candidates));
                // After a query, usable bit k records exactly whether stored set k lies inside the
                // candidates.
                for (int k = 0; k < size; k++) {
                    EXPECT_EQ(bits.parents[k].is_subset_of(candidates), bool(bits.usable[k]));
                }
                if (expected == FLT_MAX) {
                    EXPECT_EQ(nullptr, list.getParents());
                    EXPECT_EQ(nullptr, bits.getParents());
                } else {
                    // The list may return any tied winner. The bitwise calculator must then match
                    // it exactly, in both set and bestIndex, so both break ties the same way.
                    EXPECT_TRUE(isWinner(winners, list.getParents()));
                    ASSERT_NE(nullptr, bits.getParents());
                    EXPECT_EQ(*list.getParents(), *bits.getParents());
                    EXPECT_EQ(list.bestIndex, bits.bestIndex);
                }
                // Trees are only checked in rounds where one could be built. The best-first search
                // must agree with brute force on the score.
                if (tree != nullptr) {
                    EXPECT_EQ(expected, tree->getScore(candidates));
                    if (expected == FLT_MAX) {
                        EXPECT_EQ(nullptr, tree->getParents());
                    } else {
                        EXPECT_TRUE(isWinner(winners, tree->getParents()));
                    }
                    EXPECT_EQ(expected, tree->getScoreBestFirst(candidates));
                }
            }
        }
    }
}

// ------------------------------------------------ nothing fits, positions

TEST(Calculators, FailedQueryReturnsLargestFloatAndNoParents) {
    // Variable 1 of two, without the empty set: only {0} is stored.
    ScoreCache cache;
    fill(cache, 2, {ScoreMap(), ScoreMap{{setOf(2, {0}), 2.0f}}});
    // The constructor arguments are the variable index and then the variable count.
    SparseParentList list(1, 2);
    SparseParentBitwise bits(1, 2);
    list.initialize(cache);
    bits.initialize(cache);
    std::vector<BestScoreCalculator *> both = {&list, &bits};
    for (BestScoreCalculator *c : both) {
        // A calculator that has not yet answered a query reports no parents.
        EXPECT_EQ(nullptr, c->getParents()); // before any query
        varset withZero = setOf(2, {0});
        EXPECT_EQ(2.0f, c->getScore(withZero));
        ASSERT_NE(nullptr, c->getParents());
        EXPECT_EQ(setOf(2, {0}), *c->getParents());
        varset none(2);
        // Empty candidates admit neither {0} nor an empty set, which this map lacks. The failed
        // query must clear the previous winner rather than leave it behind.
        EXPECT_EQ(FLT_MAX, c->getScore(none));
        EXPECT_EQ(nullptr, c->getParents()); // not the previous winner
    }
    // After a failure, the list's bestIndex is one past its last position (here size 1, so 1). The
    // bitwise calculator uses -1 instead.
    EXPECT_EQ(1, list.bestIndex);
    EXPECT_EQ(-1, bits.bestIndex);

    // The tree fails only when even the empty set costs the largest float.
    ScoreCache treeCache;
    // The tree requires the empty set, so this map stores it at FLT_MAX. A query admitting nothing
    // else then fails in the same way.
    fill(treeCache, 2, {ScoreMap(), ScoreMap{{setOf(2, {}), FLT_MAX}, {setOf(2, {0}), 2.0f}}});
    SparseParentTree tree(1, 2);
    tree.initialize(treeCache);
    EXPECT_EQ(nullptr, tree.getParents());
    varset withZero = setOf(2, {0});
    EXPECT_EQ(2.0f, tree.getScore(withZero));
    ASSERT_NE(nullptr, tree.getParents());
    EXPECT_EQ(withZero, *tree.getParents());
    varset none(2);
    EXPECT_EQ(FLT_MAX, tree.getScore(none));
    EXPECT_EQ(nullptr, tree.getParents());
}

TEST(Calculators, PositionsOutsideTheListAnswerNothingFits) {
    ScoreCache cache;
    // Sorted by cost, variable 0's position 0 is {1} at 1.5 and position 1 is {} at 4.0.
    fill(cache, 2, {ScoreMap{{setOf(2, {}), 4.0f}, {setOf(2, {1}), 1.5f}}, ScoreMap()});
    SparseParentList list(0, 2);
    SparseParentBitwise bits(0, 2);
    list.initialize(cache);
    bits.initialize(cache);
    struct Case {
        int position;
        float score;
        bool parents;
    };
    // Negative positions answer 0 with no parents. Positions at or past size answer FLT_MAX with
    // no parents.
    const std::vector<Case> cases = {
        {-5, 0.0f, false}, {-1, 0.0f, false}, {0, 1.5f, true},
        {1, 4.0f, true},   {2, FLT_MAX, false}, {1000, FLT_MAX, false},
    };
    std::vector<BestScoreCalculator *> both = {&list, &bits};
    for (BestScoreCalculator *c : both) {
        for (const Case &k : cases) {
            EXPECT_EQ(k.score, c->getScore(k.position)) << k.position;
            EXPECT_EQ(k.parents, c->getParents(k.position) != nullptr) << k.position;
        }
    }
}

TEST(Calculators, EmptyMapAndSingleSet) {
    ScoreCache cache;
    fill(cache, 3, {ScoreMap(), ScoreMap{{setOf(3, {}), 2.5f}}, ScoreMap()});
    varset none(3);
    varset all = fullSet(3);

    // Variable 0 stores nothing.
    SparseParentList emptyList(0, 3);
    // Variable 0 stores no sets, so every query fails.
    emptyList.initialize(cache);
    EXPECT_EQ(0, emptyList.size());
    EXPECT_EQ(FLT_MAX, emptyList.getScore(all));
    // This matches the list's rule seen above: after a failure, bestIndex equals size(), which is
    // 0 here.
    EXPECT_EQ(0, emptyList.bestIndex);
    EXPECT_EQ(nullptr, emptyList.getParents());
    SparseParentBitwise emptyBits(0, 3);
    emptyBits.initialize(cache);
    EXPECT_EQ(0, emptyBits.size());
    // Even with no stored sets, one mask per variable is built, each of zero bits.
    ASSERT_EQ(3u, emptyBits.exclusionMasks.size());
    for (const boost::dynamic_bitset<> &mask : emptyBits.exclusionMasks) {
        EXPECT_EQ(0u, mask.size());
    }
    EXPECT_EQ(FLT_MAX, emptyBits.getScore(none));
    EXPECT_EQ(-1, emptyBits.bestIndex);
    EXPECT_EQ(nullptr, emptyBits.getParents());

    // Every variable stores only the empty set: every calculator answers it.
    ScoreCache single;
    // Storing the empty set for every variable lets the tree factory succeed too.
    ScoreMap onlyEmpty{{setOf(3, {}), 2.5f}};
    fill(single, 3, {onlyEmpty, onlyEmpty, onlyEmpty});
    for (const char *type : {"list", "bitwise", "tree"}) {
        SCOPED_TRACE(type);
        Calculators made = make(type, single);
        BestScoreCalculator &c = *made[1];
        EXPECT_EQ(1, c.size());
        for (varset *candidates : {&none, &all}) {
            EXPECT_EQ(2.5f, c.getScore(*candidates));
            ASSERT_NE(nullptr, c.getParents());
            EXPECT_EQ(none, *c.getParents());
        }
    }
    SparseParentBitwise bits(1, 3);
    bits.initialize(cache);
    // No stored set holds the variable itself: its own mask is all ones.
    EXPECT_TRUE(bits.exclusionMasks[1].all());
    // Right after initialize, before any query, every position is marked usable.
    EXPECT_TRUE(bits.usable.all());
}

TEST(Calculators, EqualCostsGiveTheSameWinnerInListAndBitwise) {
    ScoreCache cache;
    ScoreMap map;
    // The masks 0 to 15 cover every subset of {0, 1, 2, 3}, all tied at cost 1.0.
    for (int mask = 0; mask < 16; mask++) {
        map[varset(5, static_cast<unsigned long>(mask))] = 1.0f;
    }
    fill(cache, 5, {ScoreMap(), ScoreMap(), ScoreMap(), ScoreMap(), map});
    SparseParentList list(4, 5);
    SparseParentBitwise bits(4, 5);
    list.initialize(cache);
    bits.initialize(cache);
    // The 32 candidate masks include sets containing variable 4 itself. The empty set always fits,
    // so every query costs 1.0.
    for (int mask = 0; mask < 32; mask++) {
        varset candidates(5, static_cast<unsigned long>(mask));
        EXPECT_EQ(1.0f, list.getScore(candidates));
        EXPECT_EQ(1.0f, bits.getScore(candidates));
        // With every cost tied, both calculators must still settle on the same set.
        EXPECT_EQ(*list.getParents(), *bits.getParents());
    }
}

// ------------------------------------------------------------- tree details

std::string captured(const std::function<void()> &print) {
    testing::internal::CaptureStdout();
    print();
    // The flush pushes printf output still held in stdout's buffer into the capture before it is
    // read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(SparseParentTreeTest, PathOnlyNodesAndPrinting) {
    // {0, 2} stored without its prefix {0}: {0} is a path-only node.
    ScoreCache cache;
    // Variable 1 stores {} at 10 and {0, 2} at 3, but not {0}.
    fill(cache, 3,
         {ScoreMap(), ScoreMap{{setOf(3, {}), 10.0f}, {setOf(3, {0, 2}), 3.0f}}, ScoreMap()});
    SparseParentTree tree(1, 3);
    tree.initialize(cache);
    // The size counts the path-only node {0} along with the two stored sets.
    EXPECT_EQ(3, tree.size());
    // A path-only node has no cost of its own, but its bound is the lowest cost beneath it.
    EXPECT_EQ(FLT_MAX, tree.root->children[0]->score);
    EXPECT_EQ(3.0f, tree.root->children[0]->bound);
    // Each depth adds a tab and each member is followed by ", ". The path-only node's FLT_MAX is
    // printed in full %f form.
    EXPECT_EQ("Sparse Parent Tree, variable: 1\n"
              "\t{}: score: 10.000000, bound: 3.000000\n"
              "\t\t{0, }: score: 340282346638528859811704183484516925440.000000, bound: 3.000000\n"
              "\t\t\t{0, 2, }: score: 3.000000, bound: 3.000000\n",
              captured([&] { tree.print(); }));
    varset zero = setOf(3, {0});
    // The candidates {0} reach only the path-only node, so the answer falls back to {} at 10.
    EXPECT_EQ(10.0f, tree.getScore(zero));
    varset zeroTwo = setOf(3, {0, 2});
    EXPECT_EQ(3.0f, tree.getScore(zeroTwo));
    EXPECT_EQ(zeroTwo, *tree.getParents());

    // Over 64 variables only members below 64 are printed.
    ScoreCache wide;
    // With 66 variables, the set needs more than 64 bits. Member 65 is left out of the printout,
    // so node {1, 65} prints as {1, } at depth three.
    std::vector<ScoreMap> maps(66);
    maps[0][setOf(66, {})] = 1.0f;
    maps[0][setOf(66, {1, 65})] = 0.5f;
    fill(wide, 66, maps);
    SparseParentTree wideTree(0, 66);
    wideTree.initialize(wide);
    std::string text = captured([&] { wideTree.print(); });
    EXPECT_NE(std::string::npos, text.find("\t\t\t{1, }: score: 0.500000, bound: 0.500000\n"))
        << text;

    SparseParentList list(1, 3);
    list.initialize(cache);
    // The list prints the bitwise header. Its size of 2 counts only the stored sets, not the
    // path-only node.
    EXPECT_EQ("Sparse Parent Bitwise, variable: 1, size: 2\n", captured([&] { list.print(); }));
    SparseParentBitwise bits(1, 3);
    bits.initialize(cache);
    EXPECT_EQ("Sparse Parent Bitwise, variable: 1, size: 2\n", captured([&] { bits.print(); }));
}

// Every field of a tree node and of its subtree, one node per line.
void describe(const SparseTreeNode *node, std::string &text) {
    std::string parents;
    std::string best;
    boost::to_string(node->parents, parents);
    boost::to_string(node->bestParents, best);
    // %a prints floats in exact hexadecimal, so any difference in a score or bound shows up in the
    // comparison.
    char costs[80];
    std::snprintf(costs, sizeof costs, " score %a bound %a", static_cast<double>(node->score),
                  static_cast<double>(node->bound));
    text += parents + costs + " best " + best + " last " + std::to_string(node->lastVariable) + " maxChild " +
            std::to_string(node->maxChild) + " children";
    // childVariables is printed in its stored order, so the comparison also covers the order in
    // which children were recorded.
    for (int v : node->childVariables) {
        text += " " + std::to_string(v);
    }
    text += "\n";
    // Children are visited by variable index, and null slots are skipped.
    for (std::size_t v = 0; v < node->children.size(); v++) {
        if (node->children[v] != nullptr) {
            describe(node->children[v], text);
        }
    }
}

std::string describe(const SparseParentTree &tree) {
    std::string text;
    describe(tree.root, text);
    return text;
}

// The tree as the plain construction builds it: after the pass from the
// empty set, each next set to place is the one getSmallestUnused picks by
// scanning the whole map again.
void buildByRepeatedScans(SparseParentTree &tree, ScoreMap &map, int n) {
    // Each new node starts with its bound equal to its score, empty best parents, and n null child
    // slots.
    auto node = [n](const varset &parents, float score, int last) {
        SparseTreeNode *made = new SparseTreeNode();
        made->parents = parents;
        made->score = score;
        made->bound = score;
        made->bestParents = varset(static_cast<varset::size_type>(n));
        made->lastVariable = last;
        made->children.assign(static_cast<std::size_t>(n), nullptr);
        return made;
    };
    // placed is shared by addChildren and getSmallestUnused: it tracks what the tree already holds
    // between scans.
    PlacedSets placed;
    varset empty(static_cast<varset::size_type>(n));
    // map.at throws out_of_range when the empty set is missing, just as initialize does.
    tree.root = node(empty, map.at(empty), -1);
    tree.root->addChildren(&map, n, placed);
    // The loop stops when getSmallestUnused returns the full set. As a result, a stored set of all
    // variables is never placed here.
    for (varset next = getSmallestUnused(placed, &map, n); next != fullSet(n);
         next = getSmallestUnused(placed, &map, n)) {
        std::vector<SparseTreeNode *> path;
        SparseTreeNode *at = tree.root;
        varset prefix(static_cast<varset::size_type>(n));
        // The walk goes down from the root through members in ascending order, creating any
        // missing node as path-only, with cost FLT_MAX and lastVariable set to its member. For
        // example, placing {0, 2} under a bare root creates {0} and then {0, 2}.
        for (varset::size_type m = next.find_first(); m != varset::npos; m = next.find_next(m)) {
            path.push_back(at);
            prefix.set(m);
            if (at->children[m] == nullptr) {
                at->children[m] = node(prefix, FLT_MAX, static_cast<int>(m));
                // childVariables is kept sorted so its order can be compared with the tree's.
                at->maxChild = std::max(at->maxChild, static_cast<int>(m));
                at->childVariables.push_back(static_cast<int>(m));
                std::sort(at->childVariables.begin(), at->childVariables.end());
            }
            at = at->children[m];
        }
        // Only the node reached at the end of the walk gets the set's real cost. Nodes created
        // along the way stay path-only.
        at->score = map.at(next);
        at->addChildren(&map, n, placed);
        // Each node on the path takes over the new node's bound and best parents only when that
        // bound is strictly lower. On ties, the earlier best set stays.
        for (SparseTreeNode *above : path) {
            if (above->bound > at->bound) {
                above->bound = at->bound;
                above->bestParents = at->bestParents;
            }
        }
    }
}

TEST(SparseParentTreeTest, SortedPlacingBuildsTheTreeOfRepeatedScans) {
    // Sparse maps leave many sets without their prefixes (path-only nodes and
    // sets placed after the first pass); tied costs, 0 among them, make the
    // order among sets of equal size decide bounds and best sets. Some maps
    // also store the set of all variables, which ends the placing.
    std::mt19937 rng(7031u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 120; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // n runs from 2 to 9. Two rounds in three use tied costs.
        const int n = 2 + round % 8;
        std::vector<ScoreMap> maps = randomMaps(rng, n, 0.1 + unit(rng) * 0.5, 0.0, round % 3 != 0);
        // Every fifth round, variable 0 also stores the set of all variables.
        if (round % 5 == 0) {
            maps[0][fullSet(n)] = 1.5f;
        }
        ScoreCache cache;
        fill(cache, n, maps);
        for (int v = 0; v < n; v++) {
            SparseParentTree tree(v, n);
            tree.initialize(cache);
            SparseParentTree reference(v, n);
            buildByRepeatedScans(reference, *cache.scoreMaps[v], n);
            // ASSERT stops this round at the first mismatch, and the failure message holds both
            // full dumps.
            ASSERT_EQ(describe(reference), describe(tree)) << "variable " << v;
            EXPECT_EQ(reference.size(), tree.size());
            EXPECT_EQ(captured([&] { reference.print(); }), captured([&] { tree.print(); }));
        }
    }
}

TEST(SparseParentTreeTest, ZeroCostSetBelowAStoredParentIsFound) {
    ScoreCache cache;
    // Variable 0 stores {1} at 2 and, below it, {1, 2} at 0, so a zero cost sits under a stored
    // parent.
    fill(cache, 3,
         {ScoreMap{{setOf(3, {}), 5.0f}, {setOf(3, {1}), 2.0f}, {setOf(3, {1, 2}), 0.0f}},
          ScoreMap(), ScoreMap()});
    SparseParentTree tree(0, 3);
    tree.initialize(cache);
    EXPECT_EQ(3, tree.size());
    varset both = setOf(3, {1, 2});
    EXPECT_EQ(0.0f, tree.getScore(both));
    EXPECT_EQ(both, *tree.getParents());
    varset one = setOf(3, {1});
    EXPECT_EQ(2.0f, tree.getScore(one));
    EXPECT_EQ(one, *tree.getParents());
    // The zero cost of {1, 2} reaches the root's bound through {1}.
    EXPECT_EQ(0.0f, tree.root->bound);
}

TEST(SparseParentTreeTest, PositionQueriesThrowAndTheEmptySetIsRequired) {
    ScoreCache cache;
    fill(cache, 2, {ScoreMap{{setOf(2, {}), 1.0f}}, ScoreMap{{setOf(2, {0}), 1.0f}}});
    SparseParentTree tree(0, 2);
    tree.initialize(cache);
    // Every position throws, including ones inside the tree, and the two queries report different
    // messages.
    for (int position : {-1, 0, 5}) {
        try {
            tree.getScore(position);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ("Sparse parent trees do not support retrieving scores by index.",
                         e.what());
        }
        try {
            tree.getParents(position);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ("Sparse parent lists do not support retrieving parents by index.",
                         e.what());
        }
    }
    // Variable 1 stores no empty set, so initialize fails on the map lookup.
    SparseParentTree missing(1, 2);
    try {
        missing.initialize(cache);
        FAIL() << "no error";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ("Unable to find key in unordered_map.", e.what());
    }
}

// ------------------------------------------------------------------ factory

TEST(BestScoreCreatorTest, BuildsOneInitialisedCalculatorPerVariable) {
    EXPECT_EQ("The data structure to use for BestScore calculations. [\"list\", \"tree\", "
              "\"bitwise\"]",
              bestScoreCalculatorString);
    ScoreCache cache;
    // Variable i stores i + 1 sets. With every candidate allowed, its cheapest costs are 1.0, 0.5
    // and 0.25 respectively.
    fill(cache, 3,
         {ScoreMap{{setOf(3, {}), 1.0f}},
          ScoreMap{{setOf(3, {}), 1.0f}, {setOf(3, {0}), 0.5f}},
          ScoreMap{{setOf(3, {}), 1.0f}, {setOf(3, {0}), 0.5f}, {setOf(3, {1}), 0.25f}}});
    for (const char *type : {"list", "bitwise", "tree"}) {
        SCOPED_TRACE(type);
        Calculators made = make(type, cache);
        ASSERT_EQ(3u, made.size());
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(i, made[i]->variable);
            EXPECT_EQ(3, made[i]->variableCount);
            // A non-zero size shows that the factory also initialised each calculator.
            EXPECT_EQ(i + 1, made[i]->size()); // initialised
            varset all = fullSet(3);
            EXPECT_EQ(i == 0 ? 1.0f : i == 1 ? 0.5f : 0.25f, made[i]->getScore(all));
        }
    }
    EXPECT_NE(nullptr, dynamic_cast<SparseParentList *>(make("list", cache)[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<SparseParentBitwise *>(make("bitwise", cache)[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<SparseParentTree *>(make("tree", cache)[0].get()));

    // Type names are case-sensitive, and neither an empty name nor "bits" is accepted.
    for (const char *type : {"List", "TREE", "", "bits"}) {
        try {
            make(type, cache);
            ADD_FAILURE() << "no error for " << type;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ("Invalid BestScore calculator type: '" + std::string(type) +
                          "'.  Valid options are 'tree', 'bitwise' and 'list'.",
                      std::string(e.what()));
        }
    }

    // With no variables, create returns nothing and raises no error, even for an unknown type.
    ScoreCache empty;
    for (const char *type : {"list", "List", "nonsense"}) {
        EXPECT_TRUE(create(type, empty).empty()) << type;
    }
}

} // namespace
