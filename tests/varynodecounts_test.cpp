// The count slots of a vary node: the counts written into slots of every
// width must read back as they were, the most common value's by subtraction.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scoring/VaryNodeCounts.h"

namespace {

using scoring::copyCounts;
using scoring::mostCommonOf;
using scoring::storeCounts;

TEST(VaryNodeCounts, MostCommonValueIsTheFirstOfTheLargestCount) {
    const struct {
        std::vector<int> counts;
        int expected;
    } cases[] = {
        {{}, -1}, {{0}, 0}, {{0, 0, 0}, 0}, {{1, 3, 3}, 1}, {{5, 2, 5}, 0}, {{0, 0, 4}, 2}, {{2, 7, 1, 7, 7}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mostCommonOf(c.counts.data(), static_cast<int>(c.counts.size())), c.expected)
            << ::testing::PrintToString(c.counts);
    }
}

// Stores random counts of r values into slots of type Count and reads them
// back, with and without a row to take them from; the most common value is
// placed at every position in turn.
template <class Count> void checkRoundTrip(int r) {
    SCOPED_TRACE(std::to_string(sizeof(Count)) + "-byte slots, " + std::to_string(r) + " values");
    std::mt19937 random(static_cast<unsigned>(r * 8 + static_cast<int>(sizeof(Count))));
    const std::size_t size = static_cast<std::size_t>(r);
    for (int mcv = 0; mcv < r; mcv++) {
        // At most 6 records per other value keeps the node's count below
        // 255, as it is for byte slots; the most common value has 7.
        std::vector<int> counts(size);
        int count = 0;
        for (int k = 0; k < r; k++) {
            counts[static_cast<std::size_t>(k)] = k == mcv ? 7 : static_cast<int>(random() % 7);
            count += counts[static_cast<std::size_t>(k)];
        }
        ASSERT_EQ(mostCommonOf(counts.data(), r), mcv);
        std::vector<Count> slots(size);
        storeCounts(counts.data(), r, mcv, slots.data());

        std::vector<std::int32_t> read(size, -99);
        EXPECT_EQ(copyCounts(slots.data(), r, count, read.data()), mcv);
        EXPECT_EQ(std::vector<int>(read.begin(), read.end()), counts) << "most common value " << mcv;

        std::vector<std::int32_t> rest(size);
        for (std::size_t k = 0; k < size; k++) {
            rest[k] = 100 + static_cast<std::int32_t>(k);
        }
        std::vector<std::int32_t> again(size, -99);
        EXPECT_EQ(copyCounts(slots.data(), r, count, again.data(), rest.data()), mcv);
        EXPECT_EQ(again, read);
        for (std::size_t k = 0; k < size; k++) {
            EXPECT_EQ(rest[k], 100 + static_cast<std::int32_t>(k) - counts[k]) << "value " << k;
        }
    }
}

TEST(VaryNodeCounts, StoredCountsReadBackInEveryWidth) {
    for (int r : {1, 2, 15, 16, 17, 32, 35}) {
        checkRoundTrip<std::uint8_t>(r);
        checkRoundTrip<std::uint16_t>(r);
        checkRoundTrip<std::uint32_t>(r);
    }
}

} // namespace
