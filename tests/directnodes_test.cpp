// When a depth-first search gets the table of every possible set: decided by
// the machine's memory and the address limit, up to the variable count its
// representation serves, whatever machine runs the test; nodes that keep
// their fields across the huge-page advice; and neighbouring places of a
// table with leaves that keep their nodes and lists apart.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/Memory.h"
#include "search/DirectNodes.h"
#include "search/LeafStore.h"

namespace {

using datastructures::noAddressLimit;

constexpr std::size_t GiB = std::size_t(1) << 30;
constexpr std::size_t MiB = std::size_t(1) << 20;

typedef depthfirst::DirectNodes<sizeof(DFSNode), false> Plain;
typedef depthfirst::DirectNodes<depthfirst::WIDE_NODE, true> WithLeaves;

struct Case {
    int n;
    bool leaves;
    std::size_t physical; // 0: the system does not say
    std::size_t addressLimit;
    bool direct;
};

} // namespace

// A table of 2^(n-1) places of 16 bytes (32 with leaves) is direct while it
// takes at most three quarters of the memory and half the address limit; up
// to 24 variables always, past 32 never.
TEST(DirectNodes, FitsWhereTheTableLeavesAQuarterOfTheMemory) {
    const std::vector<Case> cases = {
        // Up to 24 variables on any machine, as before the limit was sized.
        {1, true, 0, noAddressLimit, true},
        {24, true, 0, noAddressLimit, true},
        {24, true, 64 * MiB, 64 * MiB, true},
        // Unknown memory: nothing more.
        {25, false, 0, noAddressLimit, false},
        // 24 GiB: 8 GiB for 30 variables, 16 GiB for 30 with leaves, 16 GiB
        // for 31 without and 32 GiB for 31 with.
        {28, true, 24 * GiB, noAddressLimit, true},
        {30, false, 24 * GiB, noAddressLimit, true},
        {30, true, 24 * GiB, noAddressLimit, true},
        {31, false, 24 * GiB, noAddressLimit, true},
        {31, true, 24 * GiB, noAddressLimit, false},
        {32, false, 24 * GiB, noAddressLimit, false},
        // 512 MiB at 26 variables: direct in 683 MiB, not in 682.
        {26, false, 683 * MiB, noAddressLimit, true},
        {26, false, 682 * MiB, noAddressLimit, false},
        {26, true, 683 * MiB, noAddressLimit, false},
        // What the machine reports is not a round number: 23.5 GiB still
        // holds the 16 GiB table.
        {30, true, 25274527744, noAddressLimit, true},
        // The address limit counts the untouched addresses too.
        {28, false, 24 * GiB, 4 * GiB, true},
        {28, false, 24 * GiB, 4 * GiB - 1, false},
        {28, true, 24 * GiB, 4 * GiB, false},
        // Where the representation stops: 32 variables (2^31 places, leaves
        // below 32), however large the machine.
        {32, true, std::size_t(1) << 40, noAddressLimit, true},
        {33, false, std::size_t(1) << 40, noAddressLimit, false},
        {64, false, std::size_t(1) << 62, noAddressLimit, false},
    };
    for (const Case &c : cases) {
        const bool direct = c.leaves ? WithLeaves::fits(c.n, c.physical, c.addressLimit)
                                     : Plain::fits(c.n, c.physical, c.addressLimit);
        EXPECT_EQ(c.direct, direct) << c.n << " variables" << (c.leaves ? " with leaves" : "") << ", memory "
                                    << c.physical << ", address limit " << c.addressLimit;
    }
}

// A table first takes base pages and is advised for huge pages once a search
// has made many nodes: the nodes made before and after keep what was written,
// and a released table starts again from no nodes.
template <class Table>
void nodesKeepTheirFieldsAcrossTheAdvice() {
    const int n = 22;
    const std::uint32_t places = std::uint32_t(1) << (n - 1);
    const std::uint32_t made = 20000; // well past the advice
    Table table(n);
    // Twice: once as mapped at first, once after a release.
    for (int round = 0; round < 2; round++) {
        table.release();
        std::vector<typename Table::Set> keys;
        for (std::uint32_t i = 0; i < made; i++) {
            // Scattered places, every one different (97 is odd).
            typename Table::Set key;
            key.words[0] = (std::uint64_t(i) * 97 % places) | places;
            keys.push_back(key);
            EXPECT_EQ(Table::NONE, table.find(key));
            const std::pair<std::uint32_t, bool> added = table.findOrAdd(key, table.hint(key));
            ASSERT_TRUE(added.second) << i;
            DFSNode &node = table.node(added.first);
            node.g = static_cast<float>(i);
            node.h = static_cast<float>(round);
            node.leaf = static_cast<std::uint8_t>(i % n);
        }
        for (std::uint32_t i = 0; i < made; i++) {
            const std::uint32_t id = table.find(keys[i]);
            ASSERT_NE(Table::NONE, id) << i;
            EXPECT_EQ(static_cast<float>(i), table.node(id).g) << i;
            EXPECT_EQ(static_cast<float>(round), table.node(id).h) << i;
            EXPECT_EQ(i % n, table.node(id).leaf) << i;
            EXPECT_FALSE(table.findOrAdd(keys[i], table.hint(keys[i])).second) << i;
        }
    }
}

TEST(DirectNodes, NodesKeepTheirFieldsAcrossTheHugePageAdvice) {
    nodesKeepTheirFieldsAcrossTheAdvice<Plain>();
    nodesKeepTheirFieldsAcrossTheAdvice<WithLeaves>();
}

namespace {

// Every place of a small table with leaves, side by side: each node's fields
// and its list (0 to 26 leaves, across the packed limit, so some move to the
// store's blocks) written in one pass and read back in another, so that a
// place that overlapped its neighbour, or a list that ran past its room,
// would show.
TEST(DirectNodes, NeighbouringPlacesKeepTheirNodesAndLeaves) {
    const int n = 10;
    const std::uint32_t places = std::uint32_t(1) << (n - 1);
    WithLeaves table(n);
    depthfirst::LeafStore<WithLeaves::LeafWord> store;
    table.release();
    const auto listOf = [](std::uint32_t i) {
        std::vector<std::uint8_t> leaves(i % 27);
        for (std::size_t k = 0; k < leaves.size(); k++) {
            leaves[k] = static_cast<std::uint8_t>((i + 7 * k) % 31);
        }
        return leaves;
    };
    for (std::uint32_t i = 0; i < places; i++) {
        WithLeaves::Set key;
        key.words[0] = i | places;
        const std::pair<std::uint32_t, bool> added = table.findOrAdd(key, table.hint(key));
        ASSERT_TRUE(added.second) << i;
        DFSNode &node = table.node(added.first);
        node.g = static_cast<float>(i);
        node.h = -static_cast<float>(i);
        node.hExact = static_cast<float>(i) + 0.5f;
        node.leaf = static_cast<std::uint8_t>(i);
        node.exactLeaf = static_cast<std::uint8_t>(i >> 8);
        node.stamp = static_cast<std::uint8_t>(i * 3);
        const std::vector<std::uint8_t> leaves = listOf(i);
        for (std::uint8_t leaf : leaves) {
            store.append(WithLeaves::leaves(node), leaf);
        }
    }
    for (std::uint32_t i = 0; i < places; i++) {
        WithLeaves::Set key;
        key.words[0] = i | places;
        const std::uint32_t id = table.find(key);
        ASSERT_NE(WithLeaves::NONE, id) << i;
        const DFSNode &node = table.node(id);
        EXPECT_EQ(static_cast<float>(i), node.g) << i;
        EXPECT_EQ(-static_cast<float>(i), node.h) << i;
        EXPECT_EQ(static_cast<float>(i) + 0.5f, node.hExact) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(i), node.leaf) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(i >> 8), node.exactLeaf) << i;
        EXPECT_EQ(DFSNode::MADE, node.state) << i;
        EXPECT_EQ(static_cast<std::uint8_t>(i * 3), node.stamp) << i;
        const depthfirst::LeafList list = store.view(WithLeaves::leaves(node));
        EXPECT_EQ(listOf(i), std::vector<std::uint8_t>(list.data, list.data + list.size)) << i;
    }
}

} // namespace
