#include "scoring/TableWalk.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace scoring {

DenseWalkSpace &denseWalkSpace() {
    thread_local DenseWalkSpace space;
    return space;
}

std::size_t compactCells(DenseWalkSpace &space, std::size_t size) {
    if (space.counts.size() < size) {
        space.counts.resize(size);
    }
    // The whole table as one row: its cells in order, no configurations.
    return compactRow<false>(space.cells.data(), size, 0, 0, space.counts.data(), nullptr, 0);
}

namespace {

// Bit t set for each cell of cells[0 .. length) (length at most 64) that
// holds records.
inline std::uint64_t nonEmptyCells(const std::int32_t *cells, std::size_t length) {
    std::uint64_t mask = 0;
    std::size_t t = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; t + 16 <= length; t += 16) {
        const __m128i *at = reinterpret_cast<const __m128i *>(cells + t);
        const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(at), zero),
                                            _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), zero));
        const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(at + 2), zero),
                                             _mm_cmpeq_epi32(_mm_loadu_si128(at + 3), zero));
        const unsigned empty = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        mask |= static_cast<std::uint64_t>(~empty & 0xFFFFu) << t;
    }
#endif
    for (; t < length; t++) {
        mask |= static_cast<std::uint64_t>(cells[t] != 0) << t;
    }
    return mask;
}

} // namespace

void memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space, std::size_t size,
                          int child, ParentCounts &parentCounts) {
    const int m = static_cast<int>(space.members.size());
    // Weight of each member in the configuration index (the lowest-index
    // parent varying fastest; the child's is 0), and the number of
    // configurations.
    std::uint32_t weights[64];
    std::uint32_t cardinalities[64];
    std::uint32_t configurations = 1;
    for (int i = 0; i < m; i++) {
        cardinalities[i] =
            static_cast<std::uint32_t>(network.getCardinality(space.members[static_cast<std::size_t>(i)]));
        weights[i] = i == child ? 0 : configurations;
        if (i != child) {
            configurations *= cardinalities[i];
        }
    }
    // The table is a run of blocks, one per combination of the members
    // before the child; a block holds a row per value of the child, a row
    // a cell per combination of the members after it. A configuration is a
    // block and a place in its rows: its total is the sum of the rows at
    // that place, and it is first seen in the first row that holds records
    // there.
    const std::size_t r = cardinalities[child];
    std::size_t rowLength = 1;
    for (int i = child + 1; i < m; i++) {
        rowLength *= cardinalities[i];
    }
    const std::size_t blockLength = r * rowLength;
    const std::size_t words = (rowLength + 63) / 64;
    if (space.rowConfigurations.size() < rowLength) {
        space.rowConfigurations.resize(rowLength);
    }
    if (space.placeTotals.size() < rowLength) {
        space.placeTotals.resize(rowLength);
    }
    if (space.seenWords.size() < words) {
        space.seenWords.resize(words);
    }
    // The part of the configuration the place in a row gives: the members
    // after the child count like the digits of an odometer.
    std::uint32_t *placeConfigurations = space.rowConfigurations.data();
    {
        std::uint32_t digits[64] = {0};
        std::uint32_t configuration = 0;
        for (std::size_t place = 0; place < rowLength; place++) {
            placeConfigurations[place] = configuration;
            for (int d = m - 1; d > child; d--) {
                configuration += weights[d];
                if (++digits[d] < cardinalities[d]) {
                    break;
                }
                configuration -= weights[d] * cardinalities[d];
                digits[d] = 0;
            }
        }
    }
    std::int32_t *totals = space.placeTotals.data();
    std::uint64_t *seen = space.seenWords.data();
    std::uint32_t digits[64] = {0};
    std::uint32_t blockConfiguration = 0;
    for (std::size_t block = 0; block < size; block += blockLength) {
        const std::int32_t *cells = space.cells.data() + block;
        if (rowLength == 1) {
            // The child is the last member: a block is one configuration.
            std::int32_t total = 0;
            for (std::size_t k = 0; k < r; k++) {
                total += cells[k];
            }
            if (total != 0) {
                parentCounts.insertAbsent(blockConfiguration, total);
            }
        } else {
            for (std::size_t place = 0; place < rowLength; place++) {
                totals[place] = cells[place];
            }
            for (std::size_t k = 1; k < r; k++) {
                const std::int32_t *row = cells + k * rowLength;
                for (std::size_t place = 0; place < rowLength; place++) {
                    totals[place] += row[place];
                }
            }
            for (std::size_t w = 0; w < words; w++) {
                seen[w] = 0;
            }
            for (std::size_t k = 0; k < r; k++) {
                const std::int32_t *row = cells + k * rowLength;
                for (std::size_t w = 0; w < words; w++) {
                    const std::size_t from = 64 * w;
                    const std::uint64_t held = nonEmptyCells(row + from, std::min<std::size_t>(64, rowLength - from));
                    std::uint64_t fresh = held & ~seen[w];
                    seen[w] |= held;
                    while (fresh != 0) {
                        const std::size_t place = from + static_cast<std::size_t>(__builtin_ctzll(fresh));
                        parentCounts.insertAbsent(blockConfiguration + placeConfigurations[place], totals[place]);
                        fresh &= fresh - 1;
                    }
                }
            }
        }
        for (int d = child - 1; d >= 0; d--) {
            blockConfiguration += weights[d];
            if (++digits[d] < cardinalities[d]) {
                break;
            }
            blockConfiguration -= weights[d] * cardinalities[d];
            digits[d] = 0;
        }
    }
}

std::size_t denseCellLimit(int recordCount) {
    const std::size_t records = static_cast<std::size_t>(recordCount > 0 ? recordCount : 0);
    return std::min<std::size_t>(std::size_t(1) << 22, std::max<std::size_t>(std::size_t(1) << 16, 16 * records));
}

} // namespace scoring
