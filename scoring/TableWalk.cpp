#include "scoring/TableWalk.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// On x86-64 the passes over whole tables are built three times (AVX-512,
// AVX2, the base instruction set) and the widest the processor runs is
// picked at the first call. Not under ThreadSanitizer, whose runtime does
// not follow the picking.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define BNSL_TABLE_VECTORS 1
#include <immintrin.h>
#define BNSL_AVX512 __attribute__((target("avx512f")))
#define BNSL_AVX2 __attribute__((target("avx2")))
#endif

namespace scoring {

DenseWalkSpace &denseWalkSpace() {
    thread_local DenseWalkSpace space;
    return space;
}

namespace {

#ifdef BNSL_TABLE_VECTORS
// compactRow<false> for a whole table, sixteen cells at a time: the cells of
// count above 0 of each sixteen are stored side by side in one step.
BNSL_AVX512 std::size_t compactTable512(const std::int32_t *cells, std::size_t size, std::int32_t *counts) {
    std::size_t found = 0;
    std::size_t k = 0;
    for (; k + 16 <= size; k += 16) {
        const __m512i sixteen = _mm512_loadu_si512(cells + k);
        const __mmask16 held = _mm512_test_epi32_mask(sixteen, sixteen);
        _mm512_mask_compressstoreu_epi32(counts + found, held, sixteen);
        found += static_cast<std::size_t>(__builtin_popcount(held));
    }
    for (; k < size; k++) {
        counts[found] = cells[k];
        found += cells[k] != 0;
    }
    return found;
}
#endif

} // namespace

int tableVectorBits() {
#ifdef BNSL_TABLE_VECTORS
    static const int bits = __builtin_cpu_supports("avx512f") ? 512 : __builtin_cpu_supports("avx2") ? 256 : 128;
    return bits;
#else
    return 128;
#endif
}

std::size_t compactCells(DenseWalkSpace &space, std::size_t size) { return compactCells(space, size, tableVectorBits()); }

std::size_t compactCells(DenseWalkSpace &space, std::size_t size, int bits) {
    if (space.counts.size() < size) {
        space.counts.resize(size);
    }
#ifdef BNSL_TABLE_VECTORS
    if (bits == 512) {
        return compactTable512(space.cells.data(), size, space.counts.data());
    }
#else
    (void)bits;
#endif
    // The whole table as one row: its cells in order, no configurations.
    return compactRow<false>(space.cells.data(), size, 0, 0, space.counts.data(), nullptr, 0);
}

namespace {

// For 16 places from `cells` on, in each of r rows `stride` cells apart:
// their totals over the rows into totals[0 .. 16), and for row k the places
// that hold records as bits shift .. shift + 15 of held[k].
struct SumRows16 {
    inline void operator()(const std::int32_t *cells, std::size_t stride, std::size_t r, std::int32_t *totals,
                           std::uint64_t *held, unsigned shift) const;
};

#ifdef BNSL_TABLE_VECTORS
// The same, the sixteen places of a row in one AVX-512 vector.
struct SumRows16Avx512 {
    BNSL_AVX512 inline void
    operator()(const std::int32_t *cells, std::size_t stride, std::size_t r, std::int32_t *totals,
               std::uint64_t *held, unsigned shift) const {
        __m512i t = _mm512_setzero_si512();
        for (std::size_t k = 0; k < r; k++) {
            const __m512i a = _mm512_loadu_si512(cells + k * stride);
            t = _mm512_add_epi32(t, a);
            held[k] |= static_cast<std::uint64_t>(_mm512_test_epi32_mask(a, a)) << shift;
        }
        _mm512_storeu_si512(totals, t);
    }
};

// The same in two AVX2 vectors.
struct SumRows16Avx2 {
    BNSL_AVX2 inline void
    operator()(const std::int32_t *cells, std::size_t stride, std::size_t r, std::int32_t *totals,
               std::uint64_t *held, unsigned shift) const {
        const __m256i zero = _mm256_setzero_si256();
        __m256i t0 = zero, t1 = zero;
        for (std::size_t k = 0; k < r; k++) {
            const __m256i *at = reinterpret_cast<const __m256i *>(cells + k * stride);
            const __m256i a0 = _mm256_loadu_si256(at), a1 = _mm256_loadu_si256(at + 1);
            t0 = _mm256_add_epi32(t0, a0);
            t1 = _mm256_add_epi32(t1, a1);
            const unsigned empty =
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a0, zero)))) |
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a1, zero)))) << 8;
            held[k] |= static_cast<std::uint64_t>(~empty & 0xFFFFu) << shift;
        }
        __m256i *out = reinterpret_cast<__m256i *>(totals);
        _mm256_storeu_si256(out, t0);
        _mm256_storeu_si256(out + 1, t1);
    }
};
#endif

inline void SumRows16::operator()(const std::int32_t *cells, std::size_t stride, std::size_t r,
                                  std::int32_t *totals, std::uint64_t *held, unsigned shift) const {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i t0 = zero, t1 = zero, t2 = zero, t3 = zero;
    for (std::size_t k = 0; k < r; k++) {
        const __m128i *at = reinterpret_cast<const __m128i *>(cells + k * stride);
        const __m128i a0 = _mm_loadu_si128(at), a1 = _mm_loadu_si128(at + 1);
        const __m128i a2 = _mm_loadu_si128(at + 2), a3 = _mm_loadu_si128(at + 3);
        t0 = _mm_add_epi32(t0, a0);
        t1 = _mm_add_epi32(t1, a1);
        t2 = _mm_add_epi32(t2, a2);
        t3 = _mm_add_epi32(t3, a3);
        const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(a0, zero), _mm_cmpeq_epi32(a1, zero));
        const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(a2, zero), _mm_cmpeq_epi32(a3, zero));
        const unsigned empty = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        held[k] |= static_cast<std::uint64_t>(~empty & 0xFFFFu) << shift;
    }
    __m128i *out = reinterpret_cast<__m128i *>(totals);
    _mm_storeu_si128(out, t0);
    _mm_storeu_si128(out + 1, t1);
    _mm_storeu_si128(out + 2, t2);
    _mm_storeu_si128(out + 3, t3);
#else
    for (unsigned t = 0; t < 16; t++) {
        totals[t] = 0;
    }
    for (std::size_t k = 0; k < r; k++) {
        const std::int32_t *row = cells + k * stride;
        for (unsigned t = 0; t < 16; t++) {
            totals[t] += row[t];
            held[k] |= static_cast<std::uint64_t>(row[t] != 0) << (shift + t);
        }
    }
#endif
}

// The part of the configuration index that members from .. to - 1 give to
// each combination of their values, the last member's varying fastest:
// into out[0 .. product of their cardinalities). Built member by member:
// each one's values spread every combination so far over as many places,
// from the last down so that nothing is overwritten before it is read.
inline void spreadConfigurations(std::uint32_t *out, const std::uint32_t *cardinalities,
                                 const std::uint32_t *weights, int from, int to) {
    out[0] = 0;
    std::size_t combinations = 1;
    for (int d = from; d < to; d++) {
        const std::uint32_t values = cardinalities[d];
        for (std::size_t a = combinations; a-- > 0;) {
            const std::uint32_t base = out[a];
            std::uint32_t *spread = out + a * values;
            for (std::uint32_t k = values; k-- > 0;) {
                spread[k] = base + k * weights[d];
            }
        }
        combinations *= values;
    }
}

} // namespace

namespace {

// memberConfigurations with `sumRows16` for the sums of sixteen places.
template <class SumRows>
__attribute__((always_inline)) inline std::size_t
configurationsOf(const std::uint32_t *cardinalities, DenseWalkSpace &space, std::size_t size, int child,
                 SumRows sumRows16) {
    const int m = static_cast<int>(space.members.size());
    // Weight of each member in the configuration index (the lowest-index
    // parent varying fastest; the child's is 0), and the number of
    // configurations.
    std::uint32_t weights[64];
    std::uint32_t configurations = 1;
    for (int i = 0; i < m; i++) {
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
    if (space.items.size() < configurations) {
        space.items.resize(configurations);
    }
    std::uint64_t *items = space.items.data();
    std::size_t found = 0;
    if (space.rowConfigurations.size() < std::max<std::size_t>(rowLength, 1)) {
        space.rowConfigurations.resize(std::max<std::size_t>(rowLength, 1));
    }
    if (space.placeTotals.size() < rowLength) {
        space.placeTotals.resize(rowLength);
    }
    if (space.seenWords.size() < r * words + r) {
        space.seenWords.resize(r * words + r);
    }
    // The part of the configuration the place in a row gives (from the
    // members after the child), and the part a block gives (from those
    // before it).
    std::uint32_t *placeConfigurations = space.rowConfigurations.data();
    spreadConfigurations(placeConfigurations, cardinalities, weights, child + 1, m);
    const std::size_t blocks = blockLength != 0 ? size / blockLength : 0;
    if (space.blockConfigurations.size() < std::max<std::size_t>(blocks, 1)) {
        space.blockConfigurations.resize(std::max<std::size_t>(blocks, 1));
    }
    const std::uint32_t *blockConfigurations = space.blockConfigurations.data();
    spreadConfigurations(space.blockConfigurations.data(), cardinalities, weights, 0, child);
    std::int32_t *totals = space.placeTotals.data();
    // Per row: the places of the current 64 that hold records, and the
    // places it sees first.
    std::uint64_t *held = space.seenWords.data();
    std::uint64_t *fresh = held + r;
    // The items of the places of a block, repeated for rows sharing a word.
    std::uint64_t sharedItems[64];
    for (std::size_t b = 0; b < blocks; b++) {
        const std::int32_t *cells = space.cells.data() + b * blockLength;
        const std::uint32_t blockConfiguration = blockConfigurations[b];
        if (rowLength == 1) {
            // The child is the last member: a block is one configuration.
            std::int32_t total = 0;
            for (std::size_t k = 0; k < r; k++) {
                total += cells[k];
            }
            items[found] = std::uint64_t(blockConfiguration) << 32 | static_cast<std::uint32_t>(total);
            found += total != 0;
        } else {
            // One pass over the block, 64 places at a time: the places'
            // totals, and per row the places that hold records; then the
            // places each row sees first, row by row.
            for (std::size_t w = 0; w < words; w++) {
                const std::size_t from = 64 * w;
                const std::size_t length = std::min<std::size_t>(64, rowLength - from);
                for (std::size_t k = 0; k < r; k++) {
                    held[k] = 0;
                }
                std::size_t t = 0;
                for (; t + 16 <= length; t += 16) {
                    sumRows16(cells + from + t, rowLength, r, totals + from + t, held, static_cast<unsigned>(t));
                }
                for (; t < length; t++) {
                    std::int32_t total = 0;
                    for (std::size_t k = 0; k < r; k++) {
                        const std::int32_t cell = cells[k * rowLength + from + t];
                        total += cell;
                        held[k] |= static_cast<std::uint64_t>(cell != 0) << t;
                    }
                    totals[from + t] = total;
                }
                std::uint64_t seenHere = 0;
                for (std::size_t k = 0; k < r; k++) {
                    fresh[k * words + w] = held[k] & ~seenHere;
                    seenHere |= held[k];
                }
            }
            // A place's item: its configuration above its total.
            auto itemOf = [&](std::size_t place) {
                return std::uint64_t(blockConfiguration + placeConfigurations[place]) << 32 |
                       static_cast<std::uint32_t>(totals[place]);
            };
            if (rowLength <= 32) {
                // Rows this short share a word, row after row, so that one
                // loop over its bits serves several rows: a place's item
                // stands at each of its positions in the word.
                const std::size_t perWord = std::min<std::size_t>(64 / rowLength, r);
                for (std::size_t place = 0; place < rowLength; place++) {
                    sharedItems[place] = itemOf(place);
                }
                for (std::size_t j = 1; j < perWord; j++) {
                    std::copy(sharedItems, sharedItems + rowLength, sharedItems + j * rowLength);
                }
                for (std::size_t k = 0; k < r; k += perWord) {
                    const std::size_t rows = std::min(perWord, r - k);
                    std::uint64_t bits = 0;
                    for (std::size_t j = 0; j < rows; j++) {
                        bits |= fresh[k + j] << (j * rowLength);
                    }
                    while (bits != 0) {
                        items[found++] = sharedItems[__builtin_ctzll(bits)];
                        bits &= bits - 1;
                    }
                }
            } else {
                for (std::size_t k = 0; k < r; k++) {
                    for (std::size_t w = 0; w < words; w++) {
                        std::uint64_t bits = fresh[k * words + w];
                        while (bits != 0) {
                            const std::size_t place = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
                            items[found++] = itemOf(place);
                            bits &= bits - 1;
                        }
                    }
                }
            }
        }
    }
    return found;
}

#ifdef BNSL_TABLE_VECTORS
BNSL_AVX512 std::size_t configurations512(const std::uint32_t *cardinalities, DenseWalkSpace &space,
                                          std::size_t size, int child) {
    return configurationsOf(cardinalities, space, size, child, SumRows16Avx512());
}

BNSL_AVX2 std::size_t configurations256(const std::uint32_t *cardinalities, DenseWalkSpace &space,
                                        std::size_t size, int child) {
    return configurationsOf(cardinalities, space, size, child, SumRows16Avx2());
}
#endif

std::size_t configurations128(const std::uint32_t *cardinalities, DenseWalkSpace &space, std::size_t size,
                              int child) {
    return configurationsOf(cardinalities, space, size, child, SumRows16());
}

} // namespace

std::size_t memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space,
                                 std::size_t size, int child) {
    return memberConfigurations(network, space, size, child, tableVectorBits());
}

std::size_t memberConfigurations(const datastructures::BayesianNetwork &network, DenseWalkSpace &space,
                                 std::size_t size, int child, int bits) {
    std::uint32_t cardinalities[64];
    for (std::size_t i = 0; i < space.members.size(); i++) {
        cardinalities[i] = static_cast<std::uint32_t>(network.getCardinality(space.members[i]));
    }
#ifdef BNSL_TABLE_VECTORS
    if (bits == 512) {
        return configurations512(cardinalities, space, size, child);
    }
    if (bits == 256) {
        return configurations256(cardinalities, space, size, child);
    }
#else
    (void)bits;
#endif
    return configurations128(cardinalities, space, size, child);
}

std::size_t denseCellLimit(int recordCount) {
    const std::size_t records = static_cast<std::size_t>(recordCount > 0 ? recordCount : 0);
    return std::min<std::size_t>(std::size_t(1) << 22, std::max<std::size_t>(std::size_t(1) << 16, 16 * records));
}

} // namespace scoring
