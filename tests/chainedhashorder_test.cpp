// The order of the depth-first search's nodes to repair: the same as a
// boost::unordered_map keyed by variable sets gives for the same operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/version.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/ChainedHashOrder.h"
#include "datastructures/FixedSet.h"
#include "datastructures/LargeVector.h"

namespace {

using datastructures::ChainedHashOrder;

template <std::size_t W>
std::size_t hashOf(const varset &set) {
    return ChainedHashOrder::varsetHash(datastructures::FixedSet<W>::of(set).words, set.size());
}

std::size_t hashOf(const varset &set) {
    const std::size_t n = set.size();
    return n <= 64 ? hashOf<1>(set) : n <= 128 ? hashOf<2>(set) : hashOf<4>(set);
}

// A set of n variables, each in it with probability one half.
varset randomSet(std::mt19937 &rng, std::size_t n) {
    varset set(n);
    for (std::size_t i = 0; i < n; i++) {
        set[i] = rng() % 2 == 0;
    }
    return set;
}

TEST(ChainedHashOrder, HashIsBoostsHashOfTheVarset) {
    std::mt19937 rng(7);
    for (std::size_t n : {1, 2, 22, 63, 64, 65, 128, 129, 255}) {
        for (int round = 0; round < 50; round++) {
            varset set = randomSet(rng, n);
#if BOOST_VERSION / 100 == 1074
            ASSERT_EQ(boost::hash<varset>()(set), hashOf(set)) << n;
#endif
        }
    }
}

// The order itself, pinned (as Boost 1.74 gives it), so that it cannot move
// with the library: 40 sets of 22 variables, each the class and the bits of
// 3i + 1, inserted with the values i.
TEST(ChainedHashOrder, PinnedOrder) {
    varset classOnly(22);
    classOnly.set(21);
    EXPECT_EQ(0xf2eb97293cf1d74full, hashOf(classOnly));
    ChainedHashOrder order;
    for (std::uint32_t i = 0; i < 40; i++) {
        varset set(22);
        set.set(21);
        for (std::size_t b = 0; b < 21; b++) {
            set[b] = ((3ul * i + 1) >> b) & 1;
        }
        order.insert(i, hashOf(set));
    }
    std::vector<std::uint32_t> seen;
    order.forEach([&](std::uint32_t v) { seen.push_back(v); });
    EXPECT_EQ((std::vector<std::uint32_t>{39, 38, 37, 36, 34, 33, 32, 31, 29, 27, 26, 22, 30, 21, 20, 35, 14, 25, 15, 12,
                                          10, 16, 7,  13, 24, 17, 6,  5,  23, 4,  9,  3,  11, 18, 1,  19, 8,  0,  28, 2}),
              seen);
    EXPECT_EQ(64u, order.bucketCount());
}

// Random sequences of insertions (new keys and keys already present, which
// change nothing) and clears, with set sizes of one to four words: after every
// step both visit the same values in the same order, and the bucket counts
// agree.
TEST(ChainedHashOrder, VisitsAsBoostsUnorderedMap) {
    std::mt19937 rng(2024);
    for (std::size_t n : {3, 12, 22, 64, 100, 200}) {
        boost::unordered_map<varset, std::uint32_t> map;
        ChainedHashOrder order;
        std::map<varset, std::uint32_t> present;
        std::uint32_t nextValue = 0;
        for (int step = 0; step < 6000; step++) {
            const unsigned roll = rng() % 1000;
            if (roll < 2) {
                map.clear();
                order.clear();
                present.clear();
            } else {
                varset set = randomSet(rng, n);
                if (roll < 200 && !present.empty()) {
                    set = std::next(present.begin(), static_cast<long>(rng() % present.size()))->first;
                }
                if (present.count(set) == 0) {
                    present[set] = nextValue;
                    order.insert(nextValue, hashOf(set));
                    map[set] = nextValue;
                    nextValue++;
                } else {
                    map[set] = present[set];
                }
            }
#if BOOST_VERSION / 100 == 1074
            if (step % 97 == 0 || step > 5900) {
                std::vector<std::uint32_t> expected, seen;
                for (const auto &entry : map) {
                    expected.push_back(entry.second);
                }
                order.forEach([&](std::uint32_t v) { seen.push_back(v); });
                ASSERT_EQ(expected, seen) << "n " << n << " step " << step;
                ASSERT_EQ(map.bucket_count(), order.bucketCount());
            }
#endif
        }
        EXPECT_EQ(present.size(), order.size());
    }
}

// Batches of random sizes (up to several growths of the table, and batches
// that leave it as it is), each ordered at once by one object and entry by
// entry by another, and, under Boost 1.74, by the map itself: the same order
// and bucket count after every batch; entry-by-entry use of the batch object
// between batches agrees too.
TEST(ChainedHashOrder, BatchOrderIsTheMapsOrder) {
    std::mt19937 rng(99);
    const std::size_t n = 22;
    ChainedHashOrder batch, single;
    boost::unordered_map<varset, std::uint32_t> map;
    datastructures::LargeVector<std::uint32_t> list;
    for (int round = 0; round < 60; round++) {
        const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 3000, 20000};
        const std::size_t count = round % 3 == 0 ? sizes[rng() % 8] : rng() % (round < 30 ? 300 : 9000);
        if (round % 7 == 6) {
            // Entry by entry on both (and the map) in between, then cleared.
            std::vector<std::uint32_t> one, other;
            for (std::uint32_t value = 0; value < 40 + 10 * static_cast<std::uint32_t>(round); value++) {
                varset set = randomSet(rng, n);
                if (map.count(set) == 0) {
                    batch.insert(value, hashOf(set));
                    single.insert(value, hashOf(set));
                    map[set] = value;
                }
            }
            EXPECT_THROW(batch.visitOrder(std::vector<ChainedHashOrder::Pending>(), 0, list), std::logic_error);
            batch.forEach([&](std::uint32_t v) { one.push_back(v); });
            single.forEach([&](std::uint32_t v) { other.push_back(v); });
            ASSERT_EQ(other, one) << "round " << round;
            batch.clear();
            single.clear();
            map.clear();
        }
        std::map<varset, std::uint32_t> present;
        std::vector<ChainedHashOrder::Pending> items;
        while (present.size() < count) {
            varset set = randomSet(rng, n);
            if (present.count(set) == 0) {
                const std::uint32_t value = static_cast<std::uint32_t>(rng());
                present[set] = value;
                items.push_back(ChainedHashOrder::pending(value, hashOf(set)));
                single.insert(value, hashOf(set));
                map[set] = value;
            }
        }
        batch.visitOrder(items, items.size(), list);
        const std::vector<std::uint32_t> seen(list.begin(), list.end());
        std::vector<std::uint32_t> expected;
        single.forEach([&](std::uint32_t v) { expected.push_back(v); });
        ASSERT_EQ(expected, seen) << "round " << round << ", " << count << " entries";
        ASSERT_EQ(single.bucketCount(), batch.bucketCount()) << "round " << round;
        EXPECT_TRUE(batch.empty());
#if BOOST_VERSION / 100 == 1074
        std::vector<std::uint32_t> inMap;
        for (const auto &entry : map) {
            inMap.push_back(entry.second);
        }
        ASSERT_EQ(inMap, seen) << "round " << round;
        ASSERT_EQ(map.bucket_count(), batch.bucketCount());
#endif
        single.clear();
        map.clear();
    }
}

// The batch order goes into a list that grows with its new places unset
// (the search reuses one such list for every batch): each place is written,
// so nothing of what the list held before shows through. Sizes around the
// bucket counts' growths, and one whose list lies in huge pages.
TEST(ChainedHashOrder, BatchOrderWritesEveryPlaceOfAnUnsetList) {
    std::mt19937 rng(7);
    const std::size_t n = 22;
    const std::uint32_t stale = 0xdeadbeefu;
    ChainedHashOrder batch, single;
    datastructures::LargeVector<std::uint32_t> seen;
    for (std::size_t count : {std::size_t(1), std::size_t(4), std::size_t(5), std::size_t(17), std::size_t(100),
                              std::size_t(3000), std::size_t(70000)}) {
        std::map<varset, std::uint32_t> present;
        std::vector<ChainedHashOrder::Pending> items;
        while (present.size() < count) {
            varset set = randomSet(rng, n);
            if (present.count(set) == 0) {
                const std::uint32_t value = static_cast<std::uint32_t>(present.size());
                present[set] = value;
                items.push_back(ChainedHashOrder::pending(value, hashOf(set)));
                single.insert(value, hashOf(set));
            }
        }
        // The list's memory holds a value no entry has.
        seen.assign(2 * count + 10, stale);
        seen.clear();
        batch.visitOrder(items, items.size(), seen);
        std::vector<std::uint32_t> expected;
        single.forEach([&](std::uint32_t v) { expected.push_back(v); });
        ASSERT_EQ(expected, std::vector<std::uint32_t>(seen.begin(), seen.end())) << count << " entries";
        single.clear();
    }
}

} // namespace
