// The packed leaf lists against plain vectors: lists appended to, reset and
// reassigned at random across the packed limit (entries straddling the two
// words, the move to a block) and past the byte lists' length byte, so spilled
// blocks are freed and used again by other lists.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "datastructures/PackedLeafLists.h"

namespace {

using datastructures::PackedLeafLists;

void expectSame(const PackedLeafLists &lists, const std::vector<PackedLeafLists::Owner> &owners,
                const std::vector<std::vector<std::uint8_t> > &model) {
    std::uint8_t buffer[PackedLeafLists::PACKED];
    for (std::size_t k = 0; k < owners.size(); k++) {
        const PackedLeafLists::View v = lists.view(owners[k], buffer);
        ASSERT_EQ(std::vector<std::uint8_t>(v.data, v.data + v.size), model[k]) << "list " << k;
    }
}

TEST(PackedLeafLists, ListsKeepTheirEntriesAcrossThePackedLimit) {
    std::mt19937 rng(24);
    PackedLeafLists lists;
    for (int round = 0; round < 2; round++) {
        std::vector<PackedLeafLists::Owner> owners(300, PackedLeafLists::Owner{0, 0});
        std::vector<std::vector<std::uint8_t> > model(owners.size());
        for (int step = 0; step < 80000; step++) {
            const std::size_t k = rng() % owners.size();
            const std::uint8_t value = static_cast<std::uint8_t>(rng() % (PackedLeafLists::MAX_VALUE + 1));
            const unsigned action = rng() % 100;
            if (action < 85) {
                // Most lists stay around the packed limit; a few grow past
                // the byte lists' length byte.
                if (model[k].size() < (k % 10 == 0 ? 300u : 40u)) {
                    lists.append(owners[k], value);
                    model[k].push_back(value);
                }
            } else if (action < 95) {
                lists.assignOne(owners[k], value);
                model[k].assign(1, value);
            } else {
                std::vector<std::uint8_t> values(rng() % 30);
                for (std::uint8_t &v : values) {
                    v = static_cast<std::uint8_t>(rng() % (PackedLeafLists::MAX_VALUE + 1));
                }
                lists.assign(owners[k], values.data(), values.size());
                model[k] = values;
            }
            if (step % 5000 == 0) {
                expectSame(lists, owners, model);
            }
        }
        expectSame(lists, owners, model);
        lists.release();
        EXPECT_EQ(lists.memoryBytes(), 0u);
    }
}

TEST(PackedLeafLists, EveryEntryPositionHoldsEveryValue) {
    // All 32 values at each of the 24 packed positions and the first spilled
    // ones, with the entries around them set to all ones.
    PackedLeafLists lists;
    for (std::size_t position = 0; position < PackedLeafLists::PACKED + 2; position++) {
        for (std::uint8_t value = 0; value <= PackedLeafLists::MAX_VALUE; value++) {
            std::vector<std::uint8_t> values(PackedLeafLists::PACKED + 2, PackedLeafLists::MAX_VALUE);
            values[position] = value;
            PackedLeafLists::Owner owner{0, 0};
            for (std::size_t k = 0; k <= position; k++) {
                lists.append(owner, values[k]);
            }
            std::uint8_t buffer[PackedLeafLists::PACKED];
            const PackedLeafLists::View v = lists.view(owner, buffer);
            ASSERT_EQ(std::vector<std::uint8_t>(v.data, v.data + v.size),
                      std::vector<std::uint8_t>(values.begin(), values.begin() + position + 1))
                << "position " << position << " value " << int(value);
            lists.assignOne(owner, 0);
        }
    }
}

TEST(PackedLeafLists, RefusesValuesBeyondAnEntry) {
    PackedLeafLists lists;
    PackedLeafLists::Owner owner{0, 0};
    const std::uint8_t values[] = {3, 32};
    EXPECT_THROW(lists.assign(owner, values, 2), std::invalid_argument);
}

} // namespace
