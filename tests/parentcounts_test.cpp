// The configuration counts of the scoring functions: a map whose entries come
// in the order of std::unordered_map's after the same insertions (the scores
// add their terms in that order, which decides their last bits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scoring/ParentCounts.h"

namespace {

typedef std::vector<std::pair<std::uint64_t, int> > Entries;

TEST(ParentCounts, EntriesComeInTheStandardMapsOrder) {
    // Key ranges: a few keys hit again and again, configuration indices of
    // a dense table (below 2^32, the fast bucket path), and full 64-bit keys.
    struct Range {
        const char *name;
        std::uint64_t keys;
        int insertions;
    } ranges[] = {{"small", 40, 500}, {"dense", 70000, 30000}, {"wide", ~std::uint64_t(0), 5000}};
    std::mt19937_64 random(7);
    scoring::ParentCounts counts;
    for (const Range &range : ranges) {
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(std::string(range.name) + ", round " + std::to_string(round));
            std::unordered_map<std::uint64_t, int> expected;
            // The same object serves every round: clear() gives a new map.
            counts.clear();
            const int insertions = static_cast<int>(random() % static_cast<std::uint64_t>(range.insertions));
            for (int i = 0; i < insertions; i++) {
                const std::uint64_t key = random() % range.keys;
                const int count = static_cast<int>(random() % 5);
                expected[key] += count;
                // Both ways of filling the map: by key, and by entry number
                // for a key known to be new.
                if (i % 2 == 0 || expected.size() == counts.size()) {
                    counts[key] += count;
                } else {
                    counts.countAt(counts.insertAbsent(key, 0)) += count;
                }
            }
            ASSERT_EQ(expected.size(), counts.size());
            EXPECT_EQ(Entries(expected.begin(), expected.end()), Entries(counts.begin(), counts.end()));
        }
    }
}

TEST(MapOrder, ArrangesDistinctKeysAsTheStandardMapListsThem) {
    // Sizes on both sides of the map's growth points, from every possible
    // key taken (each bucket holding several keys until the last growth) to
    // keys spread over 32 bits (one key per bucket).
    struct Case {
        std::size_t count;
        std::uint64_t bound;
    } cases[] = {{0, 1},    {1, 1},      {2, 2},       {3, 3},         {5, 8},          {6, 6},
                 {12, 13},  {13, 100},   {24, 24},     {47, 48},       {97, 97},        {411, 4096},
                 {823, 823}, {1742, 1742}, {3470, 4096}, {4096, 4096}, {4096, 65536},   {7000, 7000},
                 {5000, 0xFFFFFFFFu}};
    std::mt19937_64 random(11);
    scoring::MapOrder order; // one object for every case, as the scorer uses it
    for (const Case &c : cases) {
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE("count " + std::to_string(c.count) + ", bound " + std::to_string(c.bound) + ", round " +
                         std::to_string(round));
            // Distinct keys below the bound, in random order.
            std::vector<std::uint64_t> keys;
            if (c.bound <= 100000) {
                keys.resize(c.bound);
                std::iota(keys.begin(), keys.end(), 0);
                std::shuffle(keys.begin(), keys.end(), random);
                keys.resize(c.count);
            } else {
                std::unordered_map<std::uint64_t, int> taken;
                while (keys.size() < c.count) {
                    const std::uint64_t key = random() % c.bound;
                    if (taken.emplace(key, 0).second) {
                        keys.push_back(key);
                    }
                }
            }
            std::unordered_map<std::uint64_t, int> expected;
            std::vector<std::uint64_t> items;
            for (std::size_t i = 0; i < keys.size(); i++) {
                expected.emplace(keys[i], static_cast<int>(i));
                items.push_back(keys[i] << 32 | i);
            }
            order.arrange(items.data(), items.size(), c.bound);
            Entries arranged;
            for (std::uint64_t item : items) {
                arranged.emplace_back(item >> 32, static_cast<int>(item & 0xFFFFFFFFu));
            }
            EXPECT_EQ(Entries(expected.begin(), expected.end()), arranged);
        }
    }
}

} // namespace
