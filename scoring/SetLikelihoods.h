#ifndef BNSL_SCORING_SETLIKELIHOODS_H
#define BNSL_SCORING_SETLIKELIHOODS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "datastructures/LargeVector.h"

namespace scoring {

// The log-likelihoods of the members of variable sets, each member given the
// others, shared by the scoring threads.
//
// The table of a set {X, P1, .., Pk} gives the log-likelihood of X given
// {P1, .., Pk}, of P1 given {X, P2, .., Pk}, and so on: the first member to
// ask counts the table once and keeps the log-likelihoods of all members, and
// the others read theirs instead of counting the same table again. Each value
// is the one its member would count itself, so which thread counts a set
// changes nothing.
//
// A slot per set of a size, the sets of each size numbered by their
// combinatorial rank. Sizes are kept from the smallest up, each whose slots
// fit in what the smaller ones leave of `budget` bytes; the slots of a size
// are made when a set of that size first asks. Sets of the other sizes are
// counted by every member.
class SetLikelihoods {
public:
    // Room for sets of 2 .. `largest` of `n` variables.
    SetLikelihoods(int n, int largest, std::size_t budget);
    SetLikelihoods(const SetLikelihoods &) = delete;
    SetLikelihoods &operator=(const SetLikelihoods &) = delete;

    // The slots of a set: where its state and its members' values lie.
    struct Slot {
        std::atomic<std::uint8_t> *state;
        float *values;
    };

    // The slot of the set `members` (`size` ascending variable indices), or
    // a slot of null pointers when sets of that size are not kept.
    Slot find(const int *members, int size);

    // The value of members[position] when the set's values are in.
    static bool read(const Slot &slot, int position, float &value) {
        if (slot.state->load(std::memory_order_acquire) != ready) {
            return false;
        }
        value = slot.values[position];
        return true;
    }

    // Keeps the `size` values of a set's members, unless another thread
    // keeps them (the same values) first.
    static void write(const Slot &slot, const float *values, int size) {
        std::uint8_t expected = empty;
        if (!slot.state->compare_exchange_strong(expected, writing, std::memory_order_acquire)) {
            return;
        }
        for (int i = 0; i < size; i++) {
            slot.values[i] = values[i];
        }
        slot.state->store(ready, std::memory_order_release);
    }

private:
    static constexpr std::uint8_t empty = 0;
    static constexpr std::uint8_t writing = 1;
    static constexpr std::uint8_t ready = 2;

    struct Level {
        // 0 for a size not kept.
        std::size_t sets = 0;
        std::unique_ptr<std::atomic<std::uint8_t>[]> states;
        // Written before they are read: left unset when made.
        datastructures::LargeVector<float> values;
        std::atomic<bool> made{false};
    };

    void make(Level &level, int size);

    int largest;
    std::unique_ptr<Level[]> levels;
    std::mutex mutex;
    // choose[v][j]: v choose j.
    std::vector<std::vector<std::uint64_t> > choose;
};

} // namespace scoring

#endif
