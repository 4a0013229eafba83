/*
 * The constructor precomputes binomial coefficients and picks the set sizes that fit the budget,
 * make allocates a size's slots on first use, and find maps a set to its slot by rank.
 */
#include "scoring/SetLikelihoods.h"

namespace scoring {

SetLikelihoods::SetLikelihoods(int n, int largest, std::size_t budget)
    : largest(largest > 0 ? largest : 0), levels(new Level[static_cast<std::size_t>(this->largest) + 1]) {
    // Binomial coefficients up to n choose largest, those beyond 64 bits
    // marked by the largest value (their sizes are never kept).
    const std::uint64_t huge = ~std::uint64_t(0);
    const std::size_t variables = static_cast<std::size_t>(n > 0 ? n : 0);
    choose.assign(variables + 1, std::vector<std::uint64_t>(static_cast<std::size_t>(this->largest) + 1, 0));
    for (std::size_t v = 0; v <= variables; v++) {
        choose[v][0] = 1;
        for (std::size_t j = 1; j < choose[v].size() && v > 0; j++) {
            const std::uint64_t a = choose[v - 1][j - 1];
            const std::uint64_t b = choose[v - 1][j];
            std::uint64_t sum;
            // Saturates at huge once either term is huge or the sum overflows, so the budget test
            // below turns that size down.
            choose[v][j] = a == huge || b == huge || __builtin_add_overflow(a, b, &sum) ? huge : sum;
        }
    }
    // The sizes kept: from the smallest on, while they fit.
    std::size_t left = budget;
    for (int size = 2; size <= this->largest; size++) {
        const std::uint64_t sets = choose[variables][static_cast<std::size_t>(size)];
        const std::uint64_t perSet = sizeof(std::atomic<std::uint8_t>) + sizeof(float) * static_cast<std::uint64_t>(size);
        // With one-byte states and four-byte floats, n = 10 and size 2 give 45 sets at 9 bytes
        // each, taking 405 bytes; a size that does not fit is skipped, not ending the loop.
        if (sets > 0 && sets <= left / perSet) {
            levels[static_cast<std::size_t>(size)].sets = static_cast<std::size_t>(sets);
            left -= static_cast<std::size_t>(sets * perSet);
        }
    }
}

void SetLikelihoods::make(Level &level, int size) {
    std::lock_guard<std::mutex> lock(mutex);
    // Checked again under the lock so that only one of two threads that both saw the level unmade
    // allocates it.
    if (level.made.load(std::memory_order_relaxed)) {
        return;
    }
    // The trailing () zeroes every state, the empty state write expects.
    level.states.reset(new std::atomic<std::uint8_t>[level.sets]());
    level.values.resizeUnset(level.sets * static_cast<std::size_t>(size));
    level.made.store(true, std::memory_order_release);
}

SetLikelihoods::Slot SetLikelihoods::find(const int *members, int size) {
    if (size < 2 || size > largest) {
        return Slot{nullptr, nullptr};
    }
    Level &level = levels[static_cast<std::size_t>(size)];
    if (level.sets == 0) {
        return Slot{nullptr, nullptr};
    }
    if (!level.made.load(std::memory_order_acquire)) {
        make(level, size);
    }
    // The combinatorial rank: members v0 < v1 < ... count v0 choose 1 +
    // v1 choose 2 + ...
    std::size_t rank = 0;
    for (int j = 0; j < size; j++) {
        // For members {1, 3}: choose[1][1] + choose[3][2] = 1 + 3 = rank 4, after {0,1}, {0,2},
        // {1,2} and {0,3}.
        rank += static_cast<std::size_t>(choose[static_cast<std::size_t>(members[j])][static_cast<std::size_t>(j) + 1]);
    }
    return Slot{&level.states[rank], level.values.data() + rank * static_cast<std::size_t>(size)};
}

} // namespace scoring
