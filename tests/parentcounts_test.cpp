// The configuration counts of the scoring functions: a map whose entries come
// in the order of std::unordered_map's after the same insertions (the scores
// add their terms in that order, which decides their last bits).
#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
