// Reading sixteen byte count slots at a time, with SSE2: the slots of the
// many-valued variables of large data sets are mostly bytes. Kept out of
// line, so that its two callers in the counting loops stay small.

#include "scoring/VaryNodeCounts.h"

namespace scoring {

#ifdef __SSE2__
// Does what copyCounts does for byte slots, sixteen at a time: a slot of 0xFF marks the most
// common value, whose count becomes `count` less all the others, and its index is returned.
// Without a 0xFF slot, mcv stays 0 and slot 0's count is overwritten.
int copyWideByteCounts(const std::uint8_t *slots, int r, int count, std::int32_t *counts, std::int32_t *rest) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mostCommonSlots = _mm_set1_epi8(-1);
    int mcv = 0;
    int others = 0;
    int k = 0;
    for (; k + 16 <= r; k += 16) {
        const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + k));
        const __m128i isMostCommon = _mm_cmpeq_epi8(slot, mostCommonSlots);
        const unsigned most = static_cast<unsigned>(_mm_movemask_epi8(isMostCommon));
        if (most != 0) {
            // The highest set bit is the last 0xFF lane of this block, so a later lane wins, as in
            // the scalar loop: most = 0x0008 at k = 16 gives 16 + 31 - 28 = 19.
            mcv = k + 31 - __builtin_clz(most);
        }
        // The mark lanes are zeroed so they add nothing; _mm_sad_epu8 sums each eight-byte half
        // into its own 64-bit lane, and the two sums are added.
        const __m128i c = _mm_andnot_si128(isMostCommon, slot);
        const __m128i sums = _mm_sad_epu8(c, zero);
        others += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        // Zero-extends the sixteen bytes into four groups of four 32-bit counts.
        const __m128i low = _mm_unpacklo_epi8(c, zero);
        const __m128i high = _mm_unpackhi_epi8(c, zero);
        const __m128i quarters[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                     _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int j = 0; j < 4; j++) {
            __m128i *to = reinterpret_cast<__m128i *>(counts + k + 4 * j);
            _mm_storeu_si128(to, quarters[j]);
            if (rest != nullptr) {
                __m128i *from = reinterpret_cast<__m128i *>(rest + k + 4 * j);
                _mm_storeu_si128(from, _mm_sub_epi32(_mm_loadu_si128(from), quarters[j]));
            }
        }
    }
    // The last r mod 16 slots, one by one.
    for (; k < r; k++) {
        const std::uint8_t slot = slots[k];
        const bool isMostCommon = slot == 0xFF;
        mcv = isMostCommon ? k : mcv;
        const std::int32_t c = isMostCommon ? 0 : static_cast<std::int32_t>(slot);
        counts[k] = c;
        others += c;
        if (rest != nullptr) {
            rest[k] -= c;
        }
    }
    // Done only after every slot is read, since a later mark can replace mcv; the mark's entry was
    // written as 0 and left rest unchanged there, so rest loses that count here.
    counts[mcv] = count - others;
    if (rest != nullptr) {
        rest[mcv] -= counts[mcv];
    }
    return mcv;
}
#endif

} // namespace scoring
