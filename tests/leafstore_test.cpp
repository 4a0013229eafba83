// The leaf store over either node table's leaf word (the hashed tables' length
// byte and word, the packed 16 bytes of the tables of every possible set)
// against plain vectors: lists made one leaf long, appended to past what the
// word holds itself, replaced whole, and dropped with the store.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "search/LeafStore.h"

namespace {

template <class Word>
class LeafStoreTest : public ::testing::Test {};

typedef ::testing::Types<DFSLeaves, datastructures::PackedLeafLists::Owner> Words;
TYPED_TEST_SUITE(LeafStoreTest, Words);

TYPED_TEST(LeafStoreTest, ListsFollowAPlainModel) {
    typedef TypeParam Word;
    depthfirst::LeafStore<Word> store;
    std::mt19937 rng(35);
    for (int round = 0; round < 2; round++) {
        // New nodes' words are zeroed: empty lists.
        std::vector<Word> words(200, Word());
        std::vector<std::vector<std::uint8_t> > model(words.size());
        for (int step = 0; step < 30000; step++) {
            const std::size_t k = rng() % words.size();
            const std::uint8_t leaf = static_cast<std::uint8_t>(rng() % 32);
            const unsigned action = rng() % 100;
            if (action < 80 && model[k].size() < 40) {
                store.append(words[k], leaf);
                model[k].push_back(leaf);
            } else if (action < 95) {
                store.assignOne(words[k], leaf);
                model[k].assign(1, leaf);
            } else {
                std::vector<std::uint8_t> leaves(rng() % 30);
                for (std::uint8_t &l : leaves) {
                    l = static_cast<std::uint8_t>(rng() % 32);
                }
                store.assign(words[k], leaves.data(), leaves.size());
                model[k] = leaves;
            }
            const depthfirst::LeafList list = store.view(words[k]);
            ASSERT_EQ(model[k], std::vector<std::uint8_t>(list.data, list.data + list.size)) << "step " << step;
            ASSERT_NE(nullptr, store.address(words[k]));
        }
        for (std::size_t k = 0; k < words.size(); k++) {
            const depthfirst::LeafList list = store.view(words[k]);
            ASSERT_EQ(model[k], std::vector<std::uint8_t>(list.data, list.data + list.size)) << "list " << k;
        }
        store.release();
    }
}

} // namespace
