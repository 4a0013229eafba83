#ifndef BNSL_DATASTRUCTURES_FIXEDSET_H
#define BNSL_DATASTRUCTURES_FIXEDSET_H

// A variable set of at most 64 x W variables held in W words, for the search
// engines' hot paths: no allocation, cheap to copy, hash and compare. Bit i is
// variable i, as in varset; bits at or above the variable count stay 0, so
// two sets of the same variables are equal word for word.
//
// Set order (operator<) is varset's less-than on sets of equal size: the set
// read as an unsigned binary number in which variable i has weight 2^i.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <boost/dynamic_bitset.hpp>

namespace datastructures {

template <std::size_t W>
struct FixedSet {
    static_assert(W >= 1, "a set needs a word");
    static const std::size_t capacity = 64 * W;

    std::uint64_t words[W];

    FixedSet() {
        for (std::size_t k = 0; k < W; k++) {
            words[k] = 0;
        }
    }

    // The members of `set` (its size must not exceed the capacity).
    static FixedSet of(const boost::dynamic_bitset<> &set) {
        FixedSet s;
        std::size_t k = 0;
        boost::to_block_range(set, Output{s.words, k});
        return s;
    }

    // Writes the members into `set`, which keeps its size (at least the
    // highest member + 1, at most the capacity). No allocation.
    void copyTo(boost::dynamic_bitset<> &set) const {
        boost::from_block_range(words, words + set.num_blocks(), set);
    }

    boost::dynamic_bitset<> toVarset(std::size_t n) const {
        boost::dynamic_bitset<> set(n);
        copyTo(set);
        return set;
    }

    bool test(std::size_t i) const { return (words[i >> 6] >> (i & 63)) & 1u; }
    void set(std::size_t i) { words[i >> 6] |= std::uint64_t(1) << (i & 63); }
    void reset(std::size_t i) { words[i >> 6] &= ~(std::uint64_t(1) << (i & 63)); }
    // Sets variables 0 .. n - 1.
    void setFirst(std::size_t n) {
        for (std::size_t k = 0; k < W; k++) {
            const std::size_t low = 64 * k;
            words[k] = n >= low + 64 ? ~std::uint64_t(0)
                       : n > low     ? (std::uint64_t(1) << (n - low)) - 1
                                     : 0;
        }
    }

    std::size_t count() const {
        std::size_t c = 0;
        for (std::size_t k = 0; k < W; k++) {
            c += static_cast<std::size_t>(__builtin_popcountll(words[k]));
        }
        return c;
    }

    bool empty() const {
        for (std::size_t k = 0; k < W; k++) {
            if (words[k] != 0) {
                return false;
            }
        }
        return true;
    }

    bool isSubsetOf(const FixedSet &other) const {
        for (std::size_t k = 0; k < W; k++) {
            if (words[k] & ~other.words[k]) {
                return false;
            }
        }
        return true;
    }

    // Calls f(i) for every member i, in ascending order.
    template <class F>
    void forEach(F f) const {
        for (std::size_t k = 0; k < W; k++) {
            std::uint64_t w = words[k];
            while (w != 0) {
                f(64 * k + static_cast<std::size_t>(__builtin_ctzll(w)));
                w &= w - 1;
            }
        }
    }

    bool operator==(const FixedSet &other) const {
        for (std::size_t k = 0; k < W; k++) {
            if (words[k] != other.words[k]) {
                return false;
            }
        }
        return true;
    }
    bool operator!=(const FixedSet &other) const { return !(*this == other); }
    bool operator<(const FixedSet &other) const {
        for (std::size_t k = W; k-- > 0;) {
            if (words[k] != other.words[k]) {
                return words[k] < other.words[k];
            }
        }
        return false;
    }

    // A well-mixed hash for open addressing.
    std::size_t hash() const {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::size_t k = 0; k < W; k++) {
            h = (h ^ words[k]) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        h *= 0x94D049BB133111EBull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

private:
    struct Output {
        std::uint64_t *words;
        std::size_t &k;
        typedef std::output_iterator_tag iterator_category;
        typedef void value_type;
        typedef void difference_type;
        typedef void pointer;
        typedef void reference;
        Output &operator*() { return *this; }
        Output &operator++() { return *this; }
        Output operator++(int) { return *this; }
        Output &operator=(unsigned long block) {
            words[k++] = block;
            return *this;
        }
    };
};

// Hashers for unordered containers.
template <std::size_t W>
struct FixedSetHash {
    std::size_t operator()(const FixedSet<W> &s) const { return s.hash(); }
};

} // namespace datastructures

#endif
