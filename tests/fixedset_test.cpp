// The search engines' fixed-width sets against varset (order, members)
// and their open-addressing map against std::unordered_map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/FixedSet.h"
#include "datastructures/FlatMap.h"

namespace {

// Runs 300 random rounds at width n with a set of W words, and checks each operation of the fixed
// set against the same operation on varset.
template <std::size_t W>
void checkFixedSetsAgainstVarset(std::size_t n, std::mt19937 &rng) {
    typedef datastructures::FixedSet<W> Set;
    for (int round = 0; round < 300; round++) {
        varset a(n), b(n);
        for (std::size_t i = 0; i < n; i++) {
            a[i] = (rng() % 3) == 0;
            // On every fourth round b is a copy of a, so the equal case is covered for ==, < and
            // isSubsetOf. Otherwise each bit is set with probability one in three.
            b[i] = round % 4 == 0 ? a[i] : (rng() % 3) == 0;
        }
        const Set fa = Set::of(a);
        const Set fb = Set::of(b);
        ASSERT_EQ(fa < fb, a < b);
        ASSERT_EQ(fb < fa, b < a);
        ASSERT_EQ(fa == fb, a == b);
        ASSERT_EQ(fa.count(), a.count());
        ASSERT_EQ(fa.isSubsetOf(fb), a.is_subset_of(b));
        ASSERT_EQ(fa.toVarset(n), a);
        // back starts with every bit set, so copyTo must also clear the bits that fa lacks; only
        // setting fa's members would fail here.
        varset back(n);
        back.set();
        fa.copyTo(back);
        ASSERT_EQ(back, a);
        std::vector<std::size_t> members;
        fa.forEach([&](std::size_t i) { members.push_back(i); });
        std::vector<std::size_t> expected;
        // find_first and find_next give the members in ascending order, so forEach must visit them
        // in that order too.
        for (varset::size_type i = a.find_first(); i != varset::npos; i = a.find_next(i)) {
            expected.push_back(i);
        }
        ASSERT_EQ(members, expected);
        Set all;
        // setFirst(n) must set exactly bits 0 to n-1, matching a varset of n bits with every bit
        // set.
        all.setFirst(n);
        ASSERT_EQ(all.toVarset(n), varset(n).set());
        for (std::size_t i = 0; i < n; i++) {
            ASSERT_EQ(fa.test(i), static_cast<bool>(a[i]));
        }
    }
}

TEST(FixedSet, AgreesWithVarset) {
    std::mt19937 rng(99);
    // The widths sit at and around word boundaries: 63 and 64 for one word, 65 and 128 for two,
    // 129 and 255 for four.
    for (std::size_t n : {1, 2, 20, 63, 64}) {
        checkFixedSetsAgainstVarset<1>(n, rng);
    }
    for (std::size_t n : {65, 100, 128}) {
        checkFixedSetsAgainstVarset<2>(n, rng);
    }
    for (std::size_t n : {129, 200, 255}) {
        checkFixedSetsAgainstVarset<4>(n, rng);
    }
}

// A value with the spare byte a map may keep its control bytes in.
struct Tagged {
    int v;
    std::uint8_t tag;
};

// These overloads let the templated checks read and write the int payload of either int or Tagged.
int &valueOf(int &v) { return v; }
int &valueOf(Tagged &t) { return t.v; }
int valueOf(const int &v) { return v; }
int valueOf(const Tagged &t) { return t.v; }

// Inserts, updates, finds and iterates like std::unordered_map, through
// growth, clear and release; Value is int or Tagged (control bytes in the
// values).
template <class Value, bool TagInValue>
void checkAgainstUnorderedMap() {
    typedef datastructures::FixedSet<2> Key;
    datastructures::FlatMap<Key, Value, datastructures::FixedSetHash<2>, TagInValue> map;
    // The reference key is words[0] * 4 + round, which is unique because round stays below 4. For
    // example, words[0] = 5 in round 2 gives 22.
    std::unordered_map<std::uint64_t, int> reference;
    std::mt19937_64 rng(5);
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 50000; i++) {
            // Few distinct keys in the low word, so that repeats are common.
            Key k;
            k.words[0] = rng() % 30000;
            // Each round uses a new second word, so earlier keys never recur and the map grows on
            // top of the previous rounds.
            k.words[1] = round;
            Value value{};
            valueOf(value) = i;
            auto slot = map.tryEmplace(k, value);
            auto ref = reference.emplace(k.words[0] * 4 + round, i);
            // As with emplace, a repeated key keeps its stored value, and the returned flag must
            // say whether the key was new.
            ASSERT_EQ(slot.second, ref.second);
            ASSERT_EQ(valueOf(*slot.first), ref.first->second);
            // Writing through the returned pointer must change the stored entry, which the checks
            // in forEach and find then confirm.
            if (i % 7 == 0) {
                valueOf(*slot.first) += 1;
                ref.first->second += 1;
            }
        }
        ASSERT_EQ(map.size(), reference.size());
        std::size_t seen = 0;
        map.forEach([&](const Key &k, const Value &v) {
            seen++;
            ASSERT_EQ(reference.at(k.words[0] * 4 + k.words[1]), valueOf(v));
        });
        ASSERT_EQ(seen, reference.size());
        // Only one word in seven is probed, and many of those were never drawn, so lookups of
        // missing keys are covered.
        for (std::uint64_t w = 0; w < 30000; w += 7) {
            Key k;
            k.words[0] = w;
            k.words[1] = round;
            const Value *v = map.find(k);
            auto it = reference.find(w * 4 + round);
            ASSERT_EQ(v != nullptr, it != reference.end());
            if (v != nullptr) {
                ASSERT_EQ(valueOf(*v), it->second);
            }
        }
    }
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    Key k;
    EXPECT_EQ(map.find(k), nullptr);
    EXPECT_TRUE(map.tryEmplace(k, Value{}).second);
    map.release();
    EXPECT_EQ(map.find(k), nullptr);
}

TEST(FlatMap, AgreesWithUnorderedMap) {
    // The int map keeps its control bytes apart; Tagged lends its spare byte.
    checkAgainstUnorderedMap<int, false>();
    checkAgainstUnorderedMap<Tagged, true>();
}

template <class Value, bool TagInValue>
void checkReserveAndHandOver() {
    // Lookups with hashes computed once, in a table reserved for them (which
    // then never grows); then every entry handed over exactly once, the map
    // empty and usable again.
    typedef datastructures::FixedSet<1> Key;
    datastructures::FlatMap<Key, Value, datastructures::FixedSetHash<1>, TagInValue> map;
    // After reserving for 100000 entries the table must never grow, and memoryBytes checks this at
    // the end.
    map.reserve(100000);
    const std::size_t reserved = map.memoryBytes();
    std::map<std::uint64_t, int> reference;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 100000; i++) {
        Key k;
        k.words[0] = rng() % 150000;
        // The hash is computed once and reused for prefetch, find and tryEmplace.
        const std::size_t h = map.hashOf(k);
        map.prefetch(h);
        if (map.find(k, h) == nullptr) {
            Value value{};
            valueOf(value) = i;
            ASSERT_TRUE(map.tryEmplace(k, value, h).second);
            reference.emplace(k.words[0], i);
        }
    }
    EXPECT_EQ(map.memoryBytes(), reserved);
    ASSERT_EQ(map.size(), reference.size());
    // takeEntries returns the entries' array and their count, and it leaves the map empty.
    const auto taken = map.takeEntries();
    EXPECT_EQ(map.size(), 0u);
    std::map<std::uint64_t, int> handed;
    for (std::size_t k = 0; k < taken.second; k++) {
        handed.emplace(taken.first[k].key.words[0], valueOf(taken.first[k].value));
    }
    EXPECT_EQ(taken.second, reference.size());
    EXPECT_EQ(handed, reference);
    Key k;
    EXPECT_EQ(map.find(k), nullptr);
    Value one{};
    valueOf(one) = 1;
    EXPECT_TRUE(map.tryEmplace(k, one).second);
    EXPECT_EQ(valueOf(*map.find(k)), 1);
    EXPECT_EQ(map.size(), 1u);
}

TEST(FlatMap, ReservesAndHandsOverItsEntries) {
    checkReserveAndHandOver<int, false>();
    checkReserveAndHandOver<Tagged, true>();
}

} // namespace
