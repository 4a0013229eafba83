#ifndef BNSL_SEARCH_FITTABLE_H
#define BNSL_SEARCH_FITTABLE_H

// The first stored parent set inside a set S, found for every variable at
// once (a bitset form of the scan of search/Placement.h, for expanding a set
// whose every successor is wanted).
//
// A variable's stored sets are numbered in its calculator's order, bit k % 64
// of word k / 64 of the variable's words standing for its k-th set. The row
// of a variable u marks every stored set, of every variable, that holds u.
// Every variable outside S rules out the stored sets of its row, and the
// lowest bit of a variable not ruled out is its first stored set inside S.
//
// Invariant: after rule(S), place(v, cost) answers as the scan of v's
// Placement does for S, the step cost included.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/FixedSet.h"
#include "search/Placement.h"

namespace layered {

template <std::size_t W>
class FitTable {
public:
    typedef datastructures::FixedSet<W> Set;

    // Builds the table; false (and the table is not to be used) when some
    // variable's calculator is asked, or when the variables have more than
    // 256 stored sets each on average (ruling them out would cost more than
    // the scan).
    bool build(const std::vector<Placement<W> > &placements, std::size_t n) {
        std::size_t words = 0;
        for (const Placement<W> &placement : placements) {
            if (!placement.scansStoredSets()) {
                return false;
            }
            words += (placement.storedSets().size() + 63) / 64;
        }
        if (words > 4 * n) {
            return false;
        }
        // A row per variable u, a word per 64 stored sets of every variable;
        // rows padded to an even length, so that they are or-ed two words at
        // a time.
        stride = (words + 1) / 2 * 2;
        holding.assign(n * stride, 0);
        stored.assign(stride, 0);
        costs.assign(stride * 64, 0.0f);
        ruledOut.assign(stride, 0);
        firstWord.assign(n + 1, 0);
        for (std::size_t v = 0; v < n; v++) {
            const std::vector<Set> &sets = placements[v].storedSets();
            firstWord[v + 1] = firstWord[v] + (sets.size() + 63) / 64;
            for (std::size_t k = 0; k < sets.size(); k++) {
                const std::size_t word = firstWord[v] + k / 64;
                const std::uint64_t bit = std::uint64_t(1) << (k % 64);
                stored[word] |= bit;
                costs[64 * firstWord[v] + k] = placements[v].storedStepCosts()[k];
                sets[k].forEach([&](std::size_t u) { holding[u * stride + word] |= bit; });
            }
        }
        return true;
    }

    // Rules out, for every variable, the stored sets that do not lie inside
    // S; `all` holds every variable.
    void rule(const Set &S, const Set &all) {
        std::uint64_t *__restrict out = ruledOut.data();
        const std::uint64_t *rows = holding.data();
        const std::size_t length = stride;
        for (std::size_t c = 0; c < length; c++) {
            out[c] = 0;
        }
        for (std::size_t w = 0; w < W; w++) {
            for (std::uint64_t rest = all.words[w] & ~S.words[w]; rest != 0; rest &= rest - 1) {
                const std::uint64_t *__restrict row =
                    rows + (64 * w + static_cast<std::size_t>(__builtin_ctzll(rest))) * length;
                for (std::size_t c = 0; c < length; c++) {
                    out[c] |= row[c];
                }
            }
        }
    }

    // After rule(S): whether v has a stored set inside S; if so, `cost` is
    // the step cost of the first.
    bool place(std::size_t v, float &cost) const {
        for (std::size_t word = firstWord[v]; word < firstWord[v + 1]; word++) {
            const std::uint64_t fits = stored[word] & ~ruledOut[word];
            if (fits != 0) {
                cost = costs[64 * word + static_cast<std::size_t>(__builtin_ctzll(fits))];
                return true;
            }
        }
        return false;
    }

private:
    std::size_t stride = 0;
    // holding[u * stride + word]: the stored sets of the word that hold u.
    std::vector<std::uint64_t> holding;
    std::vector<std::uint64_t> stored;
    // The step cost of the set of bit b of word c at 64 c + b.
    std::vector<float> costs;
    std::vector<std::uint64_t> ruledOut;
    // The words of variable v: firstWord[v] to firstWord[v + 1].
    std::vector<std::size_t> firstWord;
};

} // namespace layered

#endif
