#ifndef BNSL_SCORING_PARENTCOUNTS_H
#define BNSL_SCORING_PARENTCOUNTS_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scoring {

// Record count N_ij per parent configuration: a hash map from configuration
// index (see TableWalk) to count.
//
// The scores add one term per configuration in the order in which this map
// lists its entries, and in single precision that order decides the last bits
// of every score. The order is that of std::unordered_map<std::uint64_t, int>
// after the same insertions: the entries form one list over buckets of the
// same counts, grown at the same sizes by the standard library's own growth
// policy, and a new entry goes to the front of its bucket, the entry of an
// empty bucket to the front of the list (as the standard library does it).
// What differs is the storage: the entries live in flat arrays that keep
// their capacity across clear(), so counting one table after another
// allocates nothing once the arrays have grown.
// The bucket of a key below 2^32 among `count` buckets (count below 2^32) is
// key mod count; with multiplier = bucketMultiplier(count) it is found by two
// multiplications instead of a division.
inline std::uint64_t bucketMultiplier(std::size_t count) { return ~std::uint64_t(0) / count + 1; }
inline std::size_t bucketOf32(std::uint64_t key, std::uint64_t multiplier, std::size_t count) {
    const std::uint64_t low = multiplier * key;
    return static_cast<std::size_t>((static_cast<unsigned __int128>(low) * count) >> 64);
}

class ParentCounts {
public:
    typedef std::pair<std::uint64_t, int> value_type;

    // Visits the entries in the map's order.
    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef ParentCounts::value_type value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const value_type *pointer;
        typedef const value_type &reference;

        const_iterator(const ParentCounts *counts, std::uint32_t node) : counts(counts), node(node) {}
        const value_type &operator*() const { return counts->entries[node - 1]; }
        const value_type *operator->() const { return &counts->entries[node - 1]; }
        const_iterator &operator++() {
            node = counts->next[node];
            return *this;
        }
        bool operator==(const const_iterator &other) const { return node == other.node; }
        bool operator!=(const const_iterator &other) const { return node != other.node; }

    private:
        const ParentCounts *counts;
        std::uint32_t node;
    };

    ParentCounts();

    // Empties the map: it then orders the entries it is given as a new map
    // would.
    void clear();

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    // The count of `key`; an absent key is inserted with 0 first.
    int &operator[](std::uint64_t key);

    // Inserts `key`, which must be absent, with `count`, and returns its
    // entry number for countAt (entries are numbered 0, 1, ... in order of
    // insertion).
    std::size_t insertAbsent(std::uint64_t key, int count) {
        // The growth policy is asked only when the map reaches the size at
        // which it said it would grow; below it, it answers no and changes
        // nothing.
        if (entries.size() + 1 > growth._M_next_resize) {
            const std::pair<bool, std::size_t> grow = growth._M_need_rehash(bucketCount, entries.size(), 1);
            if (grow.first) {
                rehash(grow.second);
            }
        }
        const std::size_t entry = entries.size();
        const std::uint32_t node = static_cast<std::uint32_t>(entry + 1);
        entries.emplace_back(key, count);
        next.push_back(0);
        const std::size_t bucket = bucketOf(key);
        if (buckets[bucket] != noBucket) {
            next[node] = next[buckets[bucket]];
            next[buckets[bucket]] = node;
        } else {
            next[node] = next[0];
            next[0] = node;
            if (next[node] != 0) {
                buckets[bucketOf(entries[next[node] - 1].first)] = node;
            }
            buckets[bucket] = 0;
        }
        return entry;
    }

    int &countAt(std::size_t entry) { return entries[entry].second; }

    // Entry number `entry` (in order of insertion).
    const value_type &entryAt(std::size_t entry) const { return entries[entry]; }

    const_iterator begin() const { return const_iterator(this, next[0]); }
    const_iterator end() const { return const_iterator(this, 0); }

private:
    static constexpr std::uint32_t noBucket = 0xFFFFFFFFu;

    std::size_t bucketOf(std::uint64_t key) const {
        const std::size_t code = hash(key);
        if (code <= 0xFFFFFFFFu && multiplier != 0) {
            return bucketOf32(code, multiplier, bucketCount);
        }
        return code % bucketCount;
    }
    void setBucketCount(std::size_t count);
    void rehash(std::size_t count);

    // Entry i is list node i + 1; node 0 is the list head, and a next of 0
    // ends the list.
    std::vector<value_type> entries;
    std::vector<std::uint32_t> next;
    // Per bucket: the node before the bucket's first node, or noBucket.
    std::vector<std::uint32_t> buckets;
    std::size_t bucketCount;
    // Multiplier for the bucket of a 32-bit key by multiplication instead of
    // division (exact for 32-bit keys and bucket counts).
    std::uint64_t multiplier;
    std::unordered_map<std::uint64_t, int>::hasher hash;
    std::__detail::_Prime_rehash_policy growth;
};

// The order of ParentCounts (std::unordered_map's) found for a whole run of
// insertions at once, for keys all known before the order is needed: the
// keys are distinct, below 2^32, and given in order of insertion.
//
// The list of such a map is always its keys grouped by bucket, the groups in
// order of their first key, last first, and within a group the keys last
// first, where "first" and "last" are by position in a sequence: the list as
// it was just before the map last grew, followed by the keys inserted since
// (growth moves the keys, in list order, into the new buckets by the rule of
// insertion). So each growth, and the end, is one stable grouping of that
// sequence by bucket, done here by counting rather than node by node.
class MapOrder {
public:
    // Puts items[0 .. n), each a key below `bound` in its upper 32 bits and
    // any value in the lower 32, in the map's order.
    void arrange(std::uint64_t *items, std::size_t n, std::uint64_t bound);

private:
    // The growths of a map filled to n entries, added to `growths`.
    void plan(std::size_t n);
    // The sequence items[0 .. n) (n > 1) grouped by bucket for `bucketCount`
    // buckets, whose bucket of a key below 2^32 is the key times
    // `multiplier`, times bucketCount, over 2^64 (no key above `largest`).
    void group(std::uint64_t *items, std::size_t n, std::size_t bucketCount, std::uint64_t multiplier,
               std::uint64_t largest);

    // Every map grows at the same sizes: when it holds `size` entries and
    // takes one more, it moves to `bucketCount` buckets. Found once, as far
    // as the largest map so far.
    struct Growth {
        std::size_t size;
        std::size_t bucketCount;
        std::uint64_t multiplier;
    };
    std::vector<Growth> growths;
    std::size_t planned = 0;
    std::size_t plannedBuckets = 1;
    std::__detail::_Prime_rehash_policy growth;

    std::vector<std::uint64_t> grouped;
    std::vector<std::uint32_t> itemBuckets;
    std::vector<std::uint32_t> groupEnds;
    // Per bucket: where its group starts, less one.
    std::vector<std::uint32_t> groupBases;
    std::vector<std::uint32_t> firstSeen;
};

} // namespace scoring

#endif
