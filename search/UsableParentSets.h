#ifndef BNSL_SEARCH_USABLEPARENTSETS_H
#define BNSL_SEARCH_USABLEPARENTSETS_H

// The stored parent sets that the depth-first search may still use, per depth
// of its stack. Built once from the bitwise calculators:
//   - per variable v, its stored parent sets as positions 0 .. size - 1 (in
//     ascending cost, the calculator's order) with their costs and NCPi;
//   - per variable v and variable i, the calculator's exclusion mask of i
//     (bit k set when set k does not contain i), words(v) 64-bit words; all
//     variables' masks of one i laid side by side make a row;
//   - the masks of groups of variables ANDed in advance (group tables).
// Per depth d, a row of the same layout: for every variable v of the node's
// set U at depth d, bit k set when stored parent set k of v uses no variable
// outside U (a usable parent set), and v's first usable position, or -1.
// Invariants:
//   - only the entries of U's members are kept, at their depth; the others
//     hold anything;
//   - a row only loses bits from a depth to the next (a child's set is its
//     parent's less one variable), so its first usable position moves only
//     forward;
//   - the first usable positions of a depth are known as soon as its node is
//     there; its rows are built only when asked (buildRows), that is when the
//     node pushes a child, whose rows come from them.
// The score bound h(U, d) sums, over the features of U, the cost at each
// one's first usable position at depth d.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "bestscorecalculators/SparseParentBitwise.h"
#include "datastructures/WordArrays.h"
#include "search/NCP.h"

namespace depthfirst {

template <class Set>
class UsableParentSets {
public:
    // The calculators of the n variables, index = variable (the class last).
    explicit UsableParentSets(const std::vector<std::unique_ptr<bestscorecalculators::SparseParentBitwise> > &calculators)
        : n(static_cast<int>(calculators.size())) {
        const std::size_t count = static_cast<std::size_t>(n);
        words.resize(count);
        rowOffset.resize(count);
        costOffset.resize(count);
        std::size_t costs = 0;
        rowWords = 0;
        for (std::size_t v = 0; v < count; v++) {
            const std::size_t sets = static_cast<std::size_t>(calculators[v]->size());
            words[v] = static_cast<std::uint32_t>((sets + 63) / 64);
            rowOffset[v] = rowWords;
            costOffset[v] = costs;
            rowWords += words[v];
            costs += sets;
        }
        scores.resize(costs);
        ncps.resize(costs);
        masks.assign(rowWords * count, 0);
        fullRow.assign(rowWords, 0);
        valid.assign(rowWords * (count + 1), 0);
        for (std::size_t v = 0; v < count; v++) {
            bestscorecalculators::SparseParentBitwise &calculator = *calculators[v];
            const std::size_t sets = calculator.scores.size();
            for (std::size_t k = 0; k < sets; k++) {
                scores[costOffset[v] + k] = calculator.scores[k];
                ncps[costOffset[v] + k] = NCPi(calculator.parents[k], static_cast<std::uint8_t>(v));
            }
            for (std::size_t i = 0; i < count; i++) {
                boost::to_block_range(calculator.exclusionMasks[i], masks.data() + i * rowWords + rowOffset[v]);
            }
            for (std::size_t k = 0; k < sets; k++) {
                fullRow[rowOffset[v] + k / 64] |= std::uint64_t(1) << (k % 64);
            }
        }
        first.assign((count + 1) * count, -1);
        stackWords.assign(count + 1, 0);
        rowSource.assign(count + 1, ROWS_BUILT);
        rowLeaf.assign(count + 1, 0);
        buildGroupTables();
    }

    // The place of v's position k among every variable's positions, for
    // cost() and ncp().
    std::size_t position(std::size_t v, int k) const { return costOffset[v] + static_cast<std::size_t>(k); }
    // The cost of the stored parent set at a place, and its NCPi.
    float cost(std::size_t place) const { return scores[place]; }
    float ncp(std::size_t place) const { return ncps[place]; }

    // The first usable positions of depth d, index = variable.
    const int *firsts(int d) const { return &first[slot(d, 0)]; }
    int firstUsable(int d, int v) const { return first[slot(d, static_cast<std::size_t>(v))]; }

    // The row entry of v at depth d (built), one bit per stored set.
    boost::dynamic_bitset<> usableRow(int d, int v) const {
        const std::size_t variable = static_cast<std::size_t>(v);
        boost::dynamic_bitset<> bits(sets(variable));
        const std::uint64_t *r = row(d) + rowOffset[variable];
        boost::from_block_range(r, r + words[variable], bits);
        return bits;
    }

    // Depth d holds U, taken from the nodes to repair: every member j's first
    // usable set, the first set bit of its full row ANDed with the masks of
    // the variables outside U. The rows wait.
    void startRowsFromSet(const Set &U, int d) {
        const std::uint64_t *sources[257];
        const std::size_t count = groupSources(U, sources);
        stackWords[static_cast<std::size_t>(d)] = memberWords(U);
        rowSource[static_cast<std::size_t>(d)] = ROWS_FROM_SET;
        U.forEach([&](std::size_t j) {
            int found = -1;
            for (std::uint32_t k = 0; k < words[j] && found < 0; k++) {
                // A word that is already 0 stays 0: the other sources'
                // words are not read.
                std::uint64_t w = sources[0][rowOffset[j] + k];
                for (std::size_t t = 1; t < count && w != 0; t++) {
                    w &= sources[t][rowOffset[j] + k];
                }
                if (w != 0) {
                    found = static_cast<int>(64 * k) + __builtin_ctzll(w);
                }
            }
            first[slot(d, j)] = found;
        });
    }

    // Depth d + 1 holds the child C of the node at depth d that `leaf`
    // leaves: the first set bits of C's members. A row only loses bits: its
    // first one is not before the parent row's, and is the same one when the
    // mask keeps that bit. The rows at depth d are built.
    void startRowsFromParent(int d, const Set &C, std::size_t leaf) {
        const std::uint64_t *r = row(d);
        const std::uint64_t *m = masks.data() + leaf * rowWords;
        const std::size_t next = static_cast<std::size_t>(d) + 1;
        stackWords[next] = stackWords[static_cast<std::size_t>(d)] - words[leaf];
        rowSource[next] = ROWS_FROM_PARENT;
        rowLeaf[next] = leaf;
        const int *parentFirsts = &first[slot(d, 0)];
        int *nextFirsts = &first[slot(d + 1, 0)];
        C.forEach([&](std::size_t v) {
            const int from = parentFirsts[v];
            if (from < 0 || (m[rowOffset[v] + static_cast<std::size_t>(from) / 64] >> (from % 64)) & 1) {
                nextFirsts[v] = from;
                return;
            }
            int found = -1;
            for (std::uint32_t k = static_cast<std::uint32_t>(from) / 64; k < words[v] && found < 0; k++) {
                std::uint64_t w = r[rowOffset[v] + k];
                if (w != 0) {
                    w &= m[rowOffset[v] + k];
                }
                if (w != 0) {
                    found = static_cast<int>(64 * k) + __builtin_ctzll(w);
                }
            }
            nextFirsts[v] = found;
        });
    }

    // Builds the rows of depth d (those of depth d - 1 are built when they
    // are its source) for the members of U.
    void buildRows(int d, const Set &U) {
        const std::size_t depth = static_cast<std::size_t>(d);
        std::uint64_t *r = row(d);
        const bool whole = wholeRows(stackWords[depth]);
        if (rowSource[depth] == ROWS_FROM_SET) {
            const std::uint64_t *sources[257];
            const std::size_t count = groupSources(U, sources);
            if (whole) {
                andRows(r, sources, count, 0, rowWords);
            } else {
                U.forEach([&](std::size_t j) { andRows(r, sources, count, rowOffset[j], words[j]); });
            }
        } else if (rowSource[depth] == ROWS_FROM_PARENT) {
            const std::uint64_t *parent = row(d - 1);
            const std::uint64_t *m = masks.data() + rowLeaf[depth] * rowWords;
            if (whole) {
                datastructures::andWords(r, parent, m, rowWords);
            } else {
                U.forEach([&](std::size_t v) {
                    datastructures::andWords(r + rowOffset[v], parent + rowOffset[v], m + rowOffset[v], words[v]);
                });
            }
        }
        rowSource[depth] = ROWS_BUILT;
    }

    // Row d for U, built at once.
    void fillRow(const Set &U, int d) {
        startRowsFromSet(U, d);
        buildRows(d, U);
    }

    // h(U, d): the features of U at their first usable position at depth d
    // (0 where there is none). The class is left out: its cost is never part
    // of a path's cost.
    float scoreBound(const Set &U, int d) const {
        const int *firstsAtD = firsts(d);
        float s = 0.0f;
        Set features = U;
        features.reset(static_cast<std::size_t>(n - 1));
        features.forEach([&](std::size_t i) {
            const int k = firstsAtD[i];
            s += k < 0 ? 0.0f : scores[costOffset[i] + static_cast<std::size_t>(k)];
        });
        return s;
    }

private:
    // The rows of a depth are built only when the node there pushes a child
    // (whose rows come from them); until then only their first set bits are
    // known. rowSource[d] says how to build them: from the set of the node
    // (a node taken from the nodes to repair), or from the rows one depth up
    // without the node's leaf.
    enum RowSource { ROWS_BUILT, ROWS_FROM_SET, ROWS_FROM_PARENT };

    // The number of stored parent sets of v.
    std::size_t sets(std::size_t v) const {
        return (v + 1 < costOffset.size() ? costOffset[v + 1] : scores.size()) - costOffset[v];
    }
    std::size_t slot(int d, std::size_t v) const { return static_cast<std::size_t>(d) * static_cast<std::size_t>(n) + v; }
    std::uint64_t *row(int d) { return valid.data() + static_cast<std::size_t>(d) * rowWords; }
    const std::uint64_t *row(int d) const { return valid.data() + static_cast<std::size_t>(d) * rowWords; }

    // The masks of groups of variables ANDed in advance: for group g (the
    // variables groupBits * g ..) and c < 2^groupBits, a row whose entry of
    // variable v is the AND of v's masks of the group's variables whose bit
    // is set in c. The group size is the largest of 8, 4, 2, 1 whose tables
    // stay within 16 MiB.
    void buildGroupTables() {
        const std::size_t count = static_cast<std::size_t>(n);
        for (groupBits = 8; groupBits > 1; groupBits /= 2) {
            const std::size_t groups = (count + groupBits - 1) / groupBits;
            if (groups * (std::size_t(1) << groupBits) * rowWords * sizeof(std::uint64_t) <= (std::size_t(16) << 20)) {
                break;
            }
        }
        groupCount = (count + groupBits - 1) / groupBits;
        const std::size_t combinations = std::size_t(1) << groupBits;
        groupRows.assign(groupCount * combinations * rowWords, ~std::uint64_t(0));
        for (std::size_t g = 0; g < groupCount; g++) {
            for (std::size_t c = 1; c < combinations; c++) {
                const std::size_t i = g * groupBits + static_cast<std::size_t>(__builtin_ctzll(c));
                std::uint64_t *entry = groupRow((g << groupBits) | c);
                const std::uint64_t *rest = groupRow((g << groupBits) | (c & (c - 1)));
                if (i < count) {
                    datastructures::andWords(entry, rest, masks.data() + i * rowWords, rowWords);
                } else {
                    std::copy(rest, rest + rowWords, entry);
                }
            }
        }
    }

    // Entry `e` = (group << groupBits) | c.
    std::uint64_t *groupRow(std::size_t e) { return groupRows.data() + e * rowWords; }
    const std::uint64_t *groupRow(std::size_t e) const { return groupRows.data() + e * rowWords; }

    // Whether the members' entries make up so much of a row that ANDing
    // whole rows costs less than ANDing the entries one by one.
    bool wholeRows(std::size_t memberWords) const { return 2 * memberWords >= rowWords; }

    std::size_t memberWords(const Set &U) const {
        std::size_t total = 0;
        U.forEach([&](std::size_t j) { total += words[j]; });
        return total;
    }

    // The group rows whose AND is the row of U: for every group with a
    // variable outside U, the entry of those variables; the full row when
    // there is none (every group row of a used entry already lies within
    // it). Returns their number.
    std::size_t groupSources(const Set &U, const std::uint64_t **sources) const {
        Set outside;
        outside.setFirst(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < sizeof(Set::words) / sizeof(Set::words[0]); k++) {
            outside.words[k] &= ~U.words[k];
        }
        std::size_t count = 0;
        const std::uint64_t groupMask = (std::uint64_t(1) << groupBits) - 1;
        for (std::size_t g = 0; g < groupCount; g++) {
            const std::size_t bit = g * groupBits;
            const std::size_t c = static_cast<std::size_t>((outside.words[bit >> 6] >> (bit & 63)) & groupMask);
            if (c != 0) {
                sources[count++] = groupRow((g << groupBits) | c);
            }
        }
        if (count == 0) {
            sources[count++] = fullRow.data();
        }
        return count;
    }

    // dst = the AND of the `count` sources, over words [from, from + length).
    static void andRows(std::uint64_t *dst, const std::uint64_t *const *sources, std::size_t count, std::size_t from,
                        std::size_t length) {
        if (count == 1) {
            std::copy(sources[0] + from, sources[0] + from + length, dst + from);
            return;
        }
        datastructures::andWords(dst + from, sources[0] + from, sources[1] + from, length);
        for (std::size_t t = 2; t < count; t++) {
            datastructures::andWords(dst + from, dst + from, sources[t] + from, length);
        }
    }

    const int n;
    std::vector<std::uint32_t> words;      // per variable: 64-bit words of a row entry
    std::vector<std::size_t> rowOffset;    // per variable: its words' place in a row
    std::size_t rowWords;                  // words of one row
    std::vector<std::size_t> costOffset;   // per variable: its positions' place in scores, ncps
    std::vector<float> scores;             // the cost of each stored parent set
    std::vector<float> ncps;               // its NCPi
    std::vector<std::uint64_t> masks;      // per variable i, a row: every variable's mask of i
    std::vector<std::uint64_t> fullRow;    // every stored set of every variable
    std::vector<std::uint64_t> valid;      // the rows of depths 0 .. n
    std::vector<int> first;                // per depth and variable: its row's first set bit, or -1
    std::size_t groupBits = 1;             // variables per group of the group tables
    std::size_t groupCount = 0;
    std::vector<std::uint64_t> groupRows;
    std::vector<std::size_t> stackWords;   // per depth: the words of its node's members' entries
    std::vector<RowSource> rowSource;      // per depth: how its rows are to be built
    std::vector<std::size_t> rowLeaf;      // per depth: the leaf that ROWS_FROM_PARENT leaves
};

} // namespace depthfirst

#endif
