// The optimal-leaf lists against plain vectors: many lists appended to,
// reset and reassigned at random, so blocks grow, are freed and are used
// again by other lists, whose entries must never change, and no list writes
// past its owner's word.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "datastructures/ByteLists.h"

namespace {

// The word is followed by bytes that no list may touch.
constexpr std::uint8_t GUARD = 0xa5;
struct Owner {
    std::uint8_t length = 0;
    std::uint32_t word = 0;
    std::uint8_t guard[4] = {GUARD, GUARD, GUARD, GUARD};
};

void expectSame(const datastructures::ByteLists &lists, const std::vector<Owner> &owners,
                const std::vector<std::vector<std::uint8_t> > &model) {
    for (std::size_t k = 0; k < owners.size(); k++) {
        const datastructures::ByteLists::View v = lists.view(owners[k].length, owners[k].word);
        ASSERT_EQ(std::vector<std::uint8_t>(v.data, v.data + v.size), model[k]) << "list " << k;
        for (std::uint8_t g : owners[k].guard) {
            ASSERT_EQ(g, GUARD) << "list " << k;
        }
    }
}

TEST(ByteLists, ListsKeepTheirEntriesWhileBlocksAreReused) {
    std::mt19937 rng(19);
    datastructures::ByteLists lists;
    // Lengths up to 300 reach every size class up to 512 bytes.
    for (int round = 0; round < 2; round++) {
        std::vector<Owner> owners(400);
        std::vector<std::vector<std::uint8_t> > model(owners.size());
        for (int step = 0; step < 60000; step++) {
            const std::size_t k = rng() % owners.size();
            const std::uint8_t value = static_cast<std::uint8_t>(rng());
            const unsigned action = rng() % 100;
            if (action < 80) {
                if (model[k].size() < 300) {
                    lists.append(owners[k].length, owners[k].word, value);
                    model[k].push_back(value);
                }
            } else if (action < 92) {
                lists.assignOne(owners[k].length, owners[k].word, value);
                model[k].assign(1, value);
            } else {
                std::vector<std::uint8_t> values(rng() % 40);
                for (std::uint8_t &v : values) {
                    v = static_cast<std::uint8_t>(rng());
                }
                lists.assign(owners[k].length, owners[k].word, values.data(), values.size());
                model[k] = values;
            }
            if (step % 5000 == 0) {
                expectSame(lists, owners, model);
            }
        }
        expectSame(lists, owners, model);
        // After a release the lists start again from nothing.
        lists.release();
        EXPECT_EQ(lists.memoryBytes(), 0u);
    }
}

TEST(ByteLists, LongListsGrowPastTheLengthByte) {
    // Lists grown side by side to 600 entries (past 254, where the length
    // moves into the block, and past the 504 of a 512-byte block), checked
    // on the way; then reset and grown again into the freed blocks.
    std::mt19937 rng(254);
    datastructures::ByteLists lists;
    std::vector<Owner> owners(12);
    std::vector<std::vector<std::uint8_t> > model(owners.size());
    for (int round = 0; round < 2; round++) {
        for (int entry = 0; entry < 600; entry++) {
            for (std::size_t k = 0; k < owners.size(); k++) {
                const std::uint8_t value = static_cast<std::uint8_t>(rng());
                lists.append(owners[k].length, owners[k].word, value);
                model[k].push_back(value);
            }
            if (entry % 50 == 0 || (entry >= 250 && entry <= 260)) {
                expectSame(lists, owners, model);
            }
        }
        expectSame(lists, owners, model);
        for (std::size_t k = 0; k < owners.size(); k++) {
            if (k % 2 == 0) {
                lists.assignOne(owners[k].length, owners[k].word, 7);
                model[k].assign(1, 7);
            } else {
                std::vector<std::uint8_t> values(300, static_cast<std::uint8_t>(k));
                lists.assign(owners[k].length, owners[k].word, values.data(), values.size());
                model[k] = values;
            }
        }
        expectSame(lists, owners, model);
    }
}

} // namespace
