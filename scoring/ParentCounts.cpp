#include "scoring/ParentCounts.h"

#include <algorithm>
#include <type_traits>

#ifndef __GLIBCXX__
#error "ParentCounts follows the entry order of the GNU C++ library's unordered_map"
#endif

namespace scoring {

static_assert(std::is_same<std::unordered_map<std::uint64_t, int>::hasher, std::hash<std::uint64_t> >::value,
              "the configuration map hashes with std::hash");

ParentCounts::ParentCounts() : bucketCount(0), multiplier(0) { clear(); }

void ParentCounts::clear() {
    entries.clear();
    next.assign(1, 0);
    // A new map: one bucket and a growth policy that has not sized anything.
    growth = std::__detail::_Prime_rehash_policy();
    setBucketCount(1);
    buckets.assign(1, noBucket);
}

void ParentCounts::setBucketCount(std::size_t count) {
    bucketCount = count;
    multiplier = count <= 0xFFFFFFFFu ? bucketMultiplier(count) : 0;
}

void ParentCounts::rehash(std::size_t count) {
    // Moves every node, in list order, into the new buckets by the insertion
    // rule; the head bucket is tracked as the standard library tracks it.
    setBucketCount(count);
    buckets.assign(count, noBucket);
    std::uint32_t node = next[0];
    next[0] = 0;
    std::size_t headBucket = 0;
    while (node != 0) {
        const std::uint32_t following = next[node];
        const std::size_t bucket = bucketOf(entries[node - 1].first);
        if (buckets[bucket] == noBucket) {
            next[node] = next[0];
            next[0] = node;
            buckets[bucket] = 0;
            if (next[node] != 0) {
                buckets[headBucket] = node;
            }
            headBucket = bucket;
        } else {
            next[node] = next[buckets[bucket]];
            next[buckets[bucket]] = node;
        }
        node = following;
    }
}

int &ParentCounts::operator[](std::uint64_t key) {
    const std::size_t bucket = bucketOf(key);
    if (buckets[bucket] != noBucket) {
        // The bucket's nodes follow one another from its first node on.
        for (std::uint32_t node = next[buckets[bucket]]; node != 0; node = next[node]) {
            value_type &entry = entries[node - 1];
            if (entry.first == key) {
                return entry.second;
            }
            if (next[node] == 0 || bucketOf(entries[next[node] - 1].first) != bucket) {
                break;
            }
        }
    }
    return countAt(insertAbsent(key, 0));
}

void MapOrder::plan(std::size_t n) {
    // The map asks its growth policy before an insertion that takes it
    // beyond the size the policy last named, and nowhere else.
    for (std::size_t size = planned; size < n; size++) {
        size = std::max<std::size_t>(size, growth._M_next_resize);
        if (size >= n) {
            break;
        }
        const std::pair<bool, std::size_t> grow = growth._M_need_rehash(plannedBuckets, size, 1);
        if (grow.first) {
            growths.push_back(Growth{size, grow.second, bucketMultiplier(grow.second)});
            plannedBuckets = grow.second;
        }
    }
    planned = n;
}

void MapOrder::arrange(std::uint64_t *items, std::size_t n, std::uint64_t bound) {
    if (n == 0) {
        return;
    }
    if (n > planned) {
        plan(n);
    }
    const std::uint64_t largest = bound - 1;
    std::size_t bucketCount = 1;
    std::uint64_t multiplier = 0;
    for (const Growth &g : growths) {
        if (g.size >= n) {
            break;
        }
        // The list just before this growth: the keys so far.
        if (g.size > 1) {
            group(items, g.size, bucketCount, multiplier, largest);
        }
        bucketCount = g.bucketCount;
        multiplier = g.multiplier;
    }
    if (n > 1) {
        group(items, n, bucketCount, multiplier, largest);
    }
}

void MapOrder::group(std::uint64_t *items, std::size_t n, std::size_t bucketCount, std::uint64_t multiplier,
                     std::uint64_t largest) {
    if (largest < bucketCount) {
        // Every key is its own bucket: the sequence reversed.
        std::reverse(items, items + n);
        return;
    }
    if (itemBuckets.size() < n) {
        itemBuckets.resize(n);
        grouped.resize(n);
    }
    if (groupEnds.size() < bucketCount) {
        groupEnds.resize(bucketCount, 0);
    }
    // Sizes of the groups (in groupEnds), and the groups in order of their
    // first key.
    std::size_t groups = 0;
    if (firstSeen.size() < n) {
        firstSeen.resize(n);
    }
    for (std::size_t i = 0; i < n; i++) {
        const std::uint32_t bucket = static_cast<std::uint32_t>(bucketOf32(items[i] >> 32, multiplier, bucketCount));
        itemBuckets[i] = bucket;
        firstSeen[groups] = bucket;
        groups += groupEnds[bucket] == 0;
        groupEnds[bucket]++;
    }
    if (groups == n) {
        // One key per bucket.
        std::reverse(items, items + n);
        for (std::size_t g = 0; g < groups; g++) {
            groupEnds[firstSeen[g]] = 0;
        }
        return;
    }
    // The groups last first; each is filled from its end, so that its keys
    // come last first: a key goes to its group's start plus the number of
    // its group's keys not yet placed, less one, which leaves every count
    // at 0 for the next call.
    if (groupBases.size() < groupEnds.size()) {
        groupBases.resize(groupEnds.size());
    }
    std::uint32_t start = 0;
    for (std::size_t g = groups; g-- > 0;) {
        const std::uint32_t bucket = firstSeen[g];
        groupBases[bucket] = start - 1;
        start += groupEnds[bucket];
    }
    for (std::size_t i = 0; i < n; i++) {
        const std::uint32_t bucket = itemBuckets[i];
        grouped[groupBases[bucket] + groupEnds[bucket]--] = items[i];
    }
    std::copy(grouped.begin(), grouped.begin() + static_cast<std::ptrdiff_t>(n), items);
}

} // namespace scoring
