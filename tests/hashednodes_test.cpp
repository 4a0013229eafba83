// The hashed node table of the depth-first search against a map: numbers
// given in order of first insertion and kept across the index's growth, sets
// found or not, and two sets whose hashes share the tag and the home slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>

#include "search/HashedNodes.h"

namespace {

template <std::size_t W>
typename depthfirst::HashedNodes<W>::Set randomKey(std::mt19937_64 &rng, std::uint64_t range) {
    typename depthfirst::HashedNodes<W>::Set key;
    for (std::size_t k = 0; k < W; k++) {
        key.words[k] = rng() % range;
    }
    return key;
}

template <std::size_t W>
void expectAgreesWithMap() {
    typedef depthfirst::HashedNodes<W> Table;
    typedef typename Table::Set Key;
    std::map<Key, std::uint32_t> model;
    Table table(0);
    EXPECT_EQ(Table::NONE, table.find(Key()));
    std::mt19937_64 rng(W);
    // Keys drawn from a small range repeat; the index grows several times.
    for (int step = 0; step < 20000; step++) {
        const Key key = randomKey<W>(rng, 6000);
        const std::pair<std::uint32_t, bool> got = table.findOrAdd(key, Table::hint(key));
        const auto known = model.find(key);
        if (known == model.end()) {
            ASSERT_TRUE(got.second) << step;
            ASSERT_EQ(model.size(), got.first) << step;
            EXPECT_EQ(DFSNode::MADE, table.node(got.first).state);
            EXPECT_EQ(0, Table::leaves(table.node(got.first)).count);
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
    expectAgreesWithMap<1>();
    expectAgreesWithMap<2>();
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
depthfirst::HashedNodes<1>::Set keyOfHash(std::uint64_t h) {
    std::uint64_t x = undoShift(h, 29) * inverseOf(0x94D049BB133111EBull);
    x = undoShift(x, 31) * inverseOf(0xBF58476D1CE4E5B9ull);
    depthfirst::HashedNodes<1>::Set key;
    key.words[0] = x ^ 0x9E3779B97F4A7C15ull;
    return key;
}

// Two sets whose hashes share the top half (the tag the index keeps) and the
// home slot: the lookup of either passes the other's slot, compares the sets
// themselves, and tells them apart in either order of insertion.
TEST(HashedNodes, SetsOfOneTagAreToldApart) {
    typedef depthfirst::HashedNodes<1> Table;
    const std::uint64_t hashes[] = {0x1234567800000005ull, 0x1234567800001c05ull};
    const Table::Set keys[] = {keyOfHash(hashes[0]), keyOfHash(hashes[1])};
    ASSERT_EQ(hashes[0], Table::hint(keys[0]));
    ASSERT_EQ(hashes[1], Table::hint(keys[1]));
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

} // namespace
