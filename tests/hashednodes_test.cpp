// The hashed node table of the depth-first search against a map: numbers
// given once per set and kept across the index's growth, sets found or not,
// nodes that keep their fields over many chunks of the pool, with and without
// leaf words, neighbouring sets that share a block, two blocks whose hashes
// share the tag and the home slot, runs of slots that wrap past the index's
// end across its growth, and leaf lists kept beside many nodes; and the same
// search over the hashed tables and over the table of every possible set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "search/DepthFirstEngine.h"
#include "search/DepthFirstProgram.h"
#include "search/HashedNodes.h"
#include "search/LeafStore.h"
#include "search/TwoObjective.h"
#include "support/CaptureOutput.h"
#include "support/SearchChecker.h"
#include "support/TestSupport.h"

namespace {

template <std::size_t W>
datastructures::FixedSet<W> randomKey(std::mt19937_64 &rng, std::uint64_t range) {
    datastructures::FixedSet<W> key;
    for (std::size_t k = 0; k < W; k++) {
        key.words[k] = rng() % range;
    }
    return key;
}

// Fields that tell node `id` from every other.
void writeFields(DFSNode &node, std::uint32_t id) {
    node.g = static_cast<float>(id);
    node.h = -static_cast<float>(id);
    node.hExact = static_cast<float>(id) + 0.5f;
    node.leaf = static_cast<std::uint8_t>(id);
    node.exactLeaf = static_cast<std::uint8_t>(id >> 8);
    node.stamp = static_cast<std::uint8_t>(id >> 16);
}
void expectFields(const DFSNode &node, std::uint32_t id) {
    DFSNode expected;
    writeFields(expected, id);
    EXPECT_EQ(expected.g, node.g) << id;
    EXPECT_EQ(expected.h, node.h) << id;
    EXPECT_EQ(expected.hExact, node.hExact) << id;
    EXPECT_EQ(expected.leaf, node.leaf) << id;
    EXPECT_EQ(expected.exactLeaf, node.exactLeaf) << id;
    EXPECT_EQ(DFSNode::MADE, node.state) << id;
    EXPECT_EQ(expected.stamp, node.stamp) << id;
}

template <std::size_t W, bool LEAVES>
void expectAgreesWithMap() {
    typedef depthfirst::HashedNodes<W, LEAVES> Table;
    typedef typename Table::Set Key;
    std::map<Key, std::uint32_t> model;
    std::set<std::uint32_t> ids;
    Table table(0);
    EXPECT_EQ(Table::NONE, table.find(Key()));
    std::mt19937_64 rng(W);
    // Keys drawn from a small range repeat and share blocks; the index grows
    // several times.
    for (int step = 0; step < 20000; step++) {
        const Key key = randomKey<W>(rng, 6000);
        const std::pair<std::uint32_t, bool> got = table.findOrAdd(key, Table::hint(key));
        const auto known = model.find(key);
        if (known == model.end()) {
            ASSERT_TRUE(got.second) << step;
            ASSERT_TRUE(ids.insert(got.first).second) << step;
            EXPECT_EQ(DFSNode::MADE, table.node(got.first).state);
            if (LEAVES) {
                EXPECT_EQ(0, Table::leaves(table.node(got.first)).count);
            }
            writeFields(table.node(got.first), got.first);
            model.emplace(key, got.first);
        } else {
            ASSERT_FALSE(got.second) << step;
            ASSERT_EQ(known->second, got.first) << step;
        }
        // A key outside the range is never in the table.
        Key absent = randomKey<W>(rng, 6000);
        absent.words[0] += 6000;
        ASSERT_EQ(Table::NONE, table.find(absent)) << step;
    }
    for (const auto &entry : model) {
        ASSERT_EQ(entry.second, table.find(entry.first));
        ASSERT_TRUE(table.key(entry.second) == entry.first);
        expectFields(table.node(entry.second), entry.second);
    }
    if (!LEAVES) {
        EXPECT_THROW(Table::leaves(table.node(model.begin()->second)), std::logic_error);
    }
    std::size_t visited = 0;
    table.forEach([&](const Key &key, const DFSNode &node) {
        EXPECT_EQ(&table.node(model.at(key)), &node);
        visited++;
    });
    EXPECT_EQ(model.size(), visited);
    table.release();
    EXPECT_EQ(Table::NONE, table.find(model.begin()->first));
}

TEST(HashedNodes, AgreesWithAMapAcrossGrowth) {
    expectAgreesWithMap<1, true>();
    expectAgreesWithMap<1, false>();
    expectAgreesWithMap<2, true>();
    expectAgreesWithMap<4, true>();
}

// More nodes than fill a chunk of the pool (2^14 blocks; random sets seldom
// share one): each keeps its set, its number and its fields.
template <bool LEAVES>
void expectManyChunksKeepTheirNodes() {
    typedef depthfirst::HashedNodes<1, LEAVES> Table;
    Table table(0);
    std::mt19937_64 rng(LEAVES);
    const std::uint32_t nodes = 300000;
    std::vector<typename Table::Set> keys;
    std::vector<std::uint32_t> ids;
    for (std::uint32_t k = 0; k < nodes; k++) {
        keys.push_back(randomKey<1>(rng, ~std::uint64_t(0)));
        const std::pair<std::uint32_t, bool> got = table.findOrAdd(keys.back(), Table::hint(keys.back()));
        ASSERT_TRUE(got.second);
        ids.push_back(got.first);
        writeFields(table.node(got.first), got.first);
    }
    for (std::uint32_t k = 0; k < nodes; k++) {
        ASSERT_EQ(ids[k], table.find(keys[k]));
        ASSERT_TRUE(table.key(ids[k]) == keys[k]);
        expectFields(table.node(ids[k]), ids[k]);
    }
}

TEST(HashedNodes, NodesOfManyChunksKeepTheirFields) {
    expectManyChunksKeepTheirNodes<true>();
    expectManyChunksKeepTheirNodes<false>();
}

// Leaf lists of many nodes, written through the store in an interleaved
// order (short lists kept in the word, long ones spilled to the store's
// lists, some reassigned), read back against a model after the index has
// grown past them.
TEST(HashedNodes, LeafListsOfManyNodesFollowAModel) {
    typedef depthfirst::HashedNodes<2, true> Table;
    typedef Table::Set Key;
    Table table(0);
    depthfirst::LeafStore<Table::LeafWord> store;
    std::vector<std::vector<std::uint8_t> > model;
    std::vector<std::uint32_t> ids;
    std::mt19937_64 rng(7);
    const std::size_t nodes = 5000;
    for (std::size_t k = 0; k < nodes; k++) {
        // Neighbours share blocks: their leaf words lie side by side.
        const Key key = randomKey<2>(rng, 4 * nodes);
        const std::pair<std::uint32_t, bool> got = table.findOrAdd(key, Table::hint(key));
        if (got.second) {
            ids.push_back(got.first);
            model.emplace_back();
        }
    }
    for (int step = 0; step < 60000; step++) {
        const std::size_t k = static_cast<std::size_t>(rng() % ids.size());
        const std::uint8_t leaf = static_cast<std::uint8_t>(rng() % 127);
        DFSLeaves &word = Table::leaves(table.node(ids[k]));
        if (rng() % 16 == 0) {
            store.assignOne(word, leaf);
            model[k].assign(1, leaf);
        } else {
            store.append(word, leaf);
            model[k].push_back(leaf);
        }
    }
    for (std::size_t k = 0; k < ids.size(); k++) {
        ASSERT_EQ(ids[k], table.find(table.key(ids[k])));
        const depthfirst::LeafList list = store.view(Table::leaves(table.node(ids[k])));
        ASSERT_EQ(model[k], std::vector<std::uint8_t>(list.data, list.data + list.size)) << k;
    }
}

// The set of one word whose hash is `h`: FixedSet<1>::hash undone step by
// step (each of its steps is a bijection of 64-bit words).
std::uint64_t undoShift(std::uint64_t y, unsigned shift) {
    std::uint64_t x = y;
    for (unsigned k = 0; k < 64 / shift + 1; k++) {
        x = y ^ (x >> shift);
    }
    return x;
}
std::uint64_t inverseOf(std::uint64_t odd) {
    std::uint64_t inverse = odd;
    for (int k = 0; k < 6; k++) {
        inverse *= 2 - odd * inverse;
    }
    return inverse;
}
datastructures::FixedSet<1> keyOfHash(std::uint64_t h) {
    std::uint64_t x = undoShift(h, 29) * inverseOf(0x94D049BB133111EBull);
    x = undoShift(x, 31) * inverseOf(0xBF58476D1CE4E5B9ull);
    datastructures::FixedSet<1> key;
    key.words[0] = x ^ 0x9E3779B97F4A7C15ull;
    return key;
}

// The first block set (one without variables 0 to 3) whose hash is at least
// `*h`, and `*h` set past that hash: successive calls give distinct blocks
// whose hashes lie just above the first `*h` (one hash in sixteen is a
// block's).
datastructures::FixedSet<1> nextBlockKey(std::uint64_t *h) {
    for (;; ++*h) {
        const datastructures::FixedSet<1> key = keyOfHash(*h);
        if ((key.words[0] & 15) == 0) {
            ++*h;
            return key;
        }
    }
}

// Two blocks whose hashes share the top half (the tag the index keeps, and so
// the home slot): the lookup of either passes the other's slot, compares the
// sets themselves, and tells them apart in either order of insertion.
TEST(HashedNodes, SetsOfOneTagAreToldApart) {
    typedef depthfirst::HashedNodes<1, true> Table;
    std::uint64_t hashes[] = {0x1234567800000005ull, 0x1234567800001c05ull};
    const Table::Set keys[] = {nextBlockKey(&hashes[0]), nextBlockKey(&hashes[1])};
    EXPECT_EQ(Table::hint(keys[0]) >> 32, 0x12345678u);
    EXPECT_EQ(Table::hint(keys[1]) >> 32, 0x12345678u);
    for (int first = 0; first < 2; first++) {
        const Table::Set &a = keys[first];
        const Table::Set &b = keys[1 - first];
        Table table(0);
        const std::uint32_t idA = table.findOrAdd(a, Table::hint(a)).first;
        EXPECT_EQ(Table::NONE, table.find(b));
        const std::pair<std::uint32_t, bool> added = table.findOrAdd(b, Table::hint(b));
        EXPECT_TRUE(added.second);
        EXPECT_NE(idA, added.first);
        EXPECT_EQ(idA, table.find(a));
        EXPECT_EQ(added.first, table.find(b));
        EXPECT_FALSE(table.findOrAdd(a, Table::hint(a)).second);
        EXPECT_FALSE(table.findOrAdd(b, Table::hint(b)).second);
    }
}

// Blocks whose homes are the index's last slots and its first ones, many of
// them of one tag: their run of slots wraps past the end of the index, and
// the index grows (its slots placed again from their sets' hashes) while they
// are in it, in either order of insertion. Every set keeps its number; sets of
// the same tags that were never added are not found.
TEST(HashedNodes, RunsThatWrapPastTheEndSurviveGrowth) {
    typedef depthfirst::HashedNodes<1, true> Table;
    struct Group {
        std::uint64_t base; // hashes from base on
        int count;
    };
    const Group groups[] = {{0xffffffff00000000ull, 6},  // one tag, home: the last slot
                            {0xfff0000000000000ull, 3},  // homes near the end
                            {0x0000000000000000ull, 5},  // home 0: displaced by the wrapped run
                            {0x0000000100000000ull, 2}}; // home 0 at every size the test reaches
    for (int order = 0; order < 2; order++) {
        Table table(0);
        std::vector<std::pair<Table::Set, std::uint32_t> > placed;
        std::vector<Table::Set> absent;
        for (int g = 0; g < 4; g++) {
            const Group &group = groups[order == 0 ? g : 3 - g];
            std::uint64_t h = group.base;
            for (int j = 0; j < group.count; j++) {
                const Table::Set key = nextBlockKey(&h);
                const std::pair<std::uint32_t, bool> got = table.findOrAdd(key, Table::hint(key));
                ASSERT_TRUE(got.second);
                placed.emplace_back(key, got.first);
            }
            h = group.base + 0x1000;
            absent.push_back(nextBlockKey(&h));
        }
        std::mt19937_64 rng(11 + order);
        for (int k = 0; k < 5000; k++) {
            const Table::Set key = randomKey<1>(rng, ~std::uint64_t(0));
            table.findOrAdd(key, Table::hint(key));
            if (k % 700 == 0 || k == 4999) {
                for (const auto &entry : placed) {
                    ASSERT_EQ(entry.second, table.find(entry.first)) << order << ' ' << k;
                    ASSERT_FALSE(table.findOrAdd(entry.first, Table::hint(entry.first)).second);
                }
                for (const Table::Set &key : absent) {
                    ASSERT_EQ(Table::NONE, table.find(key)) << order << ' ' << k;
                }
            }
        }
    }
}

// The sixteen sets of one block (equal but for variables 0 to 3), made in a
// shuffled order among sets of other blocks: each has a number of its own
// that gives its set back and its own fields and leaves; a set of a block
// that exists is not found before it is made, and forEach visits only the
// sets made. Across a growth of the index, too.
TEST(HashedNodes, NeighboursShareABlockAndStayApart) {
    typedef depthfirst::HashedNodes<1, true> Table;
    typedef Table::Set Key;
    Table table(0);
    depthfirst::LeafStore<Table::LeafWord> store;
    std::mt19937_64 rng(5);
    std::map<Key, std::uint32_t> made;
    std::vector<Key> pending;
    for (int block = 0; block < 3000; block++) {
        const std::uint64_t base = rng() & ~std::uint64_t(15);
        for (std::uint64_t place = 0; place < 16; place++) {
            Key key;
            key.words[0] = base | place;
            pending.push_back(key);
        }
    }
    std::shuffle(pending.begin(), pending.end(), rng);
    // Makes pending[from, to), each new, empty of leaves, then given its
    // own fields and one leaf.
    auto makeRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; k++) {
            const Key &key = pending[k];
            const std::pair<std::uint32_t, bool> got = table.findOrAdd(key, Table::hint(key));
            ASSERT_TRUE(got.second) << k;
            EXPECT_EQ(0, Table::leaves(table.node(got.first)).count) << k;
            writeFields(table.node(got.first), got.first);
            store.assignOne(Table::leaves(table.node(got.first)), static_cast<std::uint8_t>(key.words[0] & 15));
            made.emplace(key, got.first);
        }
    };
    // The first half made; the second half's blocks mostly exist by then.
    const std::size_t half = pending.size() / 2;
    makeRange(0, half);
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t k = half; k < pending.size(); k++) {
        ASSERT_EQ(Table::NONE, table.find(pending[k])) << k;
    }
    std::size_t visited = 0;
    table.forEach([&](const Key &key, const DFSNode &node) {
        EXPECT_EQ(&table.node(made.at(key)), &node);
        visited++;
    });
    EXPECT_EQ(half, visited);
    makeRange(half, pending.size());
    ASSERT_FALSE(HasFatalFailure());
    std::set<std::uint32_t> ids;
    for (const auto &entry : made) {
        ASSERT_TRUE(ids.insert(entry.second).second);
        ASSERT_EQ(entry.second, table.find(entry.first));
        ASSERT_TRUE(table.key(entry.second) == entry.first);
        expectFields(table.node(entry.second), entry.second);
        const depthfirst::LeafList list = store.view(Table::leaves(table.node(entry.second)));
        ASSERT_EQ(1u, list.size);
        EXPECT_EQ(entry.first.words[0] & 15, list.data[0]);
    }
    EXPECT_EQ(pending.size(), made.size());
}

// Every node of a table, by set (visited by forEach(f), f taking the set and
// the node): its numbers and, when `withLeaves`, its leaf list (leavesOf the
// set and the node), as text.
template <class ForEach, class LeavesOf>
std::string nodesOf(ForEach forEach, LeavesOf leavesOf, bool withLeaves) {
    std::map<std::string, std::string> lines;
    forEach([&](const varset &set, const DFSNode &node) {
        std::ostringstream line;
        line << node.g << ' ' << node.h << ' ' << node.hExact << ' ' << int(node.leaf) << ' '
             << int(node.exactLeaf) << ' ' << int(node.state) << ' ' << int(node.stamp) << " :";
        if (withLeaves) {
            const depthfirst::LeafList leaves = leavesOf(set, node);
            for (std::size_t k = 0; k < leaves.size; k++) {
                line << ' ' << int(leaves.data[k]);
            }
        }
        std::string key;
        boost::to_string(set, key);
        lines[key] = line.str();
    });
    std::string text;
    for (const auto &entry : lines) {
        text += entry.first + ' ' + entry.second + '\n';
    }
    return text;
}

// A search that a table of every possible set serves, run again over the
// hashed tables that serve its policy (with leaf words; without them too when
// it records no leaves): the same output, line for line, and the same nodes
// with the same numbers and leaf lists, under the configurations of the
// programs (ncpfirst's and scorefirst's record leaves).
TEST(HashedNodes, SearchGivesWhatTheDirectTableGives) {
    using namespace testsupport;
    // depthsearch's, depthnobound's and the two-objective programs'.
    const SearchPolicy bounded;
    SearchPolicy unbounded;
    unbounded.bound = false;
    struct Case {
        const char *name;
        SearchPolicy policy;
    };
    const Case cases[] = {{"depthsearch", bounded},
                          {"depthnobound", unbounded},
                          {"topscore", twoobjective::stagePolicy(twoobjective::TOPSCORE)},
                          {"ncpfirst", twoobjective::stagePolicy(twoobjective::NCPFIRST)},
                          {"scorefirst", twoobjective::stagePolicy(twoobjective::SCOREFIRST)}};
    for (const Case &c : cases) {
        for (std::uint32_t seed : {3u, 4u, 9u}) {
            const ScoreProblem p = randomProblem(seed + 7100, fixtureOptionsFor(seed, 9 + int(seed % 3)));
            TempDir dir;
            const std::string pss = dir.write("scores.pss", p.toPss());
            mi_naive_bayes.assign(static_cast<std::size_t>(p.n), -1);
            depthfirst::lastStamp = 255;
            captureStdout([&]() { depthfirst::readScoresAndBuild(pss, c.policy.recordLeaves); });
            // The order of the nodes to repair depends on the bucket count
            // that earlier searches left: each search is repeated until its
            // output no longer changes.
            const auto stable = [](const std::function<void()> &run) {
                std::string out = maskTimes(captureStdout(run));
                for (std::string again; (again = maskTimes(captureStdout(run))) != out;) {
                    out = again;
                }
                return out;
            };
            const bool withLeaves = c.policy.recordLeaves;
            const std::string direct = stable([&]() { depthfirst::runSearch(c.policy); });
            const std::string directNodes = nodesOf(
                [](const std::function<void(const varset &, const DFSNode &)> &f) { depthfirst::forEachNode(f); },
                [](const varset &set, const DFSNode &) { return depthfirst::recordedLeaves(set); }, withLeaves);
            ASSERT_NE(std::string::npos, direct.find("New solution: ")) << c.name << ", seed " << seed;
            const auto expectSameSearch = [&](depthfirst::Engine &hashed, const char *table) {
                const std::string viaHashed = stable([&]() { hashed.run(c.policy); });
                const std::string hashedNodes = nodesOf(
                    [&](const std::function<void(const varset &, const DFSNode &)> &f) { hashed.forEachNode(f); },
                    [&](const varset &, const DFSNode &node) { return hashed.leaves(node); }, withLeaves);
                // (Both searches ran after the bucket count had settled.)
                EXPECT_EQ(direct, viaHashed) << c.name << ", seed " << seed << ", " << table;
                EXPECT_EQ(directNodes, hashedNodes) << c.name << ", seed " << seed << ", " << table;
            };
            depthfirst::TableEngine<depthfirst::HashedNodes<1, true> > withLeafWords(p.n);
            expectSameSearch(withLeafWords, "with leaf words");
            if (!withLeaves) {
                depthfirst::TableEngine<depthfirst::HashedNodes<1, false> > withoutLeafWords(p.n);
                expectSameSearch(withoutLeafWords, "without leaf words");
            }
        }
    }
}

} // namespace
