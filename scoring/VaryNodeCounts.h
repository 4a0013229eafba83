#ifndef BNSL_SCORING_VARYNODECOUNTS_H
#define BNSL_SCORING_VARYNODECOUNTS_H

// The value counts of one vary node of the AD-tree, as its slots keep them.
//
// A vary node has one slot per value of its variable. The slot of the most
// common value (the first value of the largest count: a tie goes to the lower
// value index) holds no count but all bits set; its count is the node's
// record count less the counts of the other values. A count slot is as wide
// as the node's record count needs with all bits set left free, so a stored
// count is never mistaken for the most common value's mark.

#include <cstddef>
#include <cstdint>

namespace scoring {

// The most common of r values by their counts; -1 when there are none.
inline int mostCommonOf(const int *counts, int r) {
    int largest = -1;
    int mcv = -1;
    for (int k = 0; k < r; k++) {
        if (counts[k] > largest) {
            largest = counts[k];
            mcv = k;
        }
    }
    return mcv;
}

// Fills the r count slots of a vary node from the counts of its values;
// `mcv` is the most common value.
template <class Count> inline void storeCounts(const int *counts, int r, int mcv, Count *slots) {
    for (int k = 0; k < r; k++) {
        slots[k] = k == mcv ? static_cast<Count>(~Count(0)) : static_cast<Count>(counts[k]);
    }
}

// Takes `size` counts of `row` from `rest`.
inline void takeRow(std::int32_t *rest, const std::int32_t *row, std::size_t size) {
    for (std::size_t t = 0; t < size; t++) {
        rest[t] -= row[t];
    }
}

// Copies the counts of r values from count slots, and takes them from
// `rest` when it is given; the most common value's slot (all bits set) gets
// the node's count less the others. Returns the most common value.
template <class Count>
inline int copyCounts(const Count *slots, int r, int count, std::int32_t *counts, std::int32_t *rest = nullptr) {
    const Count mostCommonSlot = static_cast<Count>(~Count(0));
    int mcv = 0;
    int others = 0;
    for (int k = 0; k < r; k++) {
        const Count slot = slots[k];
        const bool isMostCommon = slot == mostCommonSlot;
        mcv = isMostCommon ? k : mcv;
        const std::int32_t c = isMostCommon ? 0 : static_cast<std::int32_t>(slot);
        counts[k] = c;
        others += c;
    }
    counts[mcv] = count - others;
    if (rest != nullptr) {
        takeRow(rest, counts, static_cast<std::size_t>(r));
    }
    return mcv;
}

} // namespace scoring

#endif
