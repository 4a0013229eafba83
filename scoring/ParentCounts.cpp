#include "scoring/ParentCounts.h"

#include <type_traits>

#ifndef __GLIBCXX__
#error "ParentCounts follows the entry order of the GNU C++ library's unordered_map"
#endif

namespace scoring {

static_assert(std::is_same<std::unordered_map<std::uint64_t, int>::hasher, std::hash<std::uint64_t> >::value,
              "the configuration map hashes with std::hash");

ParentCounts::ParentCounts() : bucketCount(0), bucketMultiplier(0) { clear(); }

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
    bucketMultiplier = count <= 0xFFFFFFFFu ? ~std::uint64_t(0) / count + 1 : 0;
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

} // namespace scoring
