// The path map of the layered search (search/PathMap.h): each kept set's
// leaf, found again among the sets of its size, sorted or ranked.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "search/LayerFiles.h"
#include "search/PathMap.h"

namespace {

template <std::size_t W>
void expectSortedLayersFound(std::uint32_t seed, std::size_t n) {
    typedef datastructures::FixedSet<W> Set;
    std::mt19937 random(seed);
    // Every other set of sizes 1 to 3 drawn is kept; leaf 0 included.
    std::map<Set, std::uint8_t> kept;
    std::vector<Set> dropped;
    for (int k = 0; k < 400; k++) {
        Set S;
        const std::size_t size = 1 + random() % 3;
        while (S.count() < size) {
            S.set(random() % n);
        }
        if (kept.count(S) == 0 && k % 2 == 0) {
            kept[S] = static_cast<std::uint8_t>(random() % n);
        } else if (kept.count(S) == 0) {
            dropped.push_back(S);
        }
    }
    layered::PathMap<W> paths;
    paths.reserve(2, 10);
    // By size, each size in ascending set order (the map's order is set
    // order).
    for (std::size_t size = 1; size <= 3; size++) {
        for (const auto &entry : kept) {
            if (entry.first.count() == size) {
                paths.add(entry.first, entry.second);
            }
        }
    }
    for (const auto &entry : kept) {
        std::uint8_t leaf = 255;
        ASSERT_TRUE(paths.leafOf(entry.first, leaf));
        EXPECT_EQ(leaf, entry.second);
    }
    for (const Set &S : dropped) {
        std::uint8_t leaf;
        if (kept.count(S) == 0) {
            EXPECT_FALSE(paths.leafOf(S, leaf));
        }
    }
    // No layer of that size at all.
    Set large;
    large.setFirst(5);
    std::uint8_t leaf;
    EXPECT_FALSE(paths.leafOf(large, leaf));
}

TEST(PathMap, SortedLayersFindEveryKeptSetAndNoOther) {
    for (std::uint32_t seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectSortedLayersFound<1>(seed, 20);
        expectSortedLayersFound<2>(seed, 100);
        expectSortedLayersFound<4>(seed, 250);
    }
}

TEST(PathMap, RankedLayerFindsItsSetsByRank) {
    // The sets {9} plus two of the variables 0 to 5, every third one kept
    // with leaf rank % 4 (leaf 0 included).
    const std::uint64_t fixed = std::uint64_t(1) << 9;
    const std::uint64_t candidates = 0x3f;
    layered::PathMap<1> paths;
    paths.reserveRanked(3, fixed, candidates, RankedLayer::choose(6, 2));
    std::map<std::uint64_t, std::uint8_t> kept;
    for (std::uint64_t members = 0; members <= candidates; members++) {
        if (__builtin_popcountll(members) != 2) {
            continue;
        }
        const std::uint64_t rank = RankedLayer::rankOf(members);
        if (rank % 3 == 0) {
            kept[members] = static_cast<std::uint8_t>(rank % 4);
            paths.addRanked(3, rank, static_cast<std::uint8_t>(rank % 4));
        }
    }
    ASSERT_EQ(kept.size(), 5u);
    for (std::uint64_t members = 0; members <= candidates; members++) {
        if (__builtin_popcountll(members) != 2) {
            continue;
        }
        datastructures::FixedSet<1> S;
        S.words[0] = fixed | members;
        std::uint8_t leaf = 255;
        const bool found = paths.leafOf(S, leaf);
        ASSERT_EQ(found, kept.count(members) == 1) << members;
        if (found) {
            EXPECT_EQ(leaf, kept[members]) << members;
        }
        // The same members with another variable in place of the fixed
        // one: a set of three outside the layer.
        if (found) {
            datastructures::FixedSet<1> other;
            other.words[0] = members | (std::uint64_t(1) << 7);
            EXPECT_FALSE(paths.leafOf(other, leaf)) << members;
        }
    }
}

} // namespace
