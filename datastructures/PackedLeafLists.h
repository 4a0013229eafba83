#ifndef BNSL_DATASTRUCTURES_PACKEDLEAFLISTS_H
#define BNSL_DATASTRUCTURES_PACKEDLEAFLISTS_H

// Many short lists of small values (each below 32; order kept, repeats
// allowed) for owners that keep 16 bytes each. Read as one 128-bit number
// (high word above low word), an owner holds, while its list has at most
// PACKED entries, the length in bits 0-7 and entry k in bits 8 + 5k to
// 12 + 5k: 24 entries in the room that holds 12 bytes. A longer list moves to
// a ByteLists (its own length byte in bits 8-15 and its word in bits 32-63 of
// the low word, bits 0-7 set to SPILLED), which frees its block when the list
// is replaced.

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "datastructures/ByteLists.h"
#include "datastructures/Prefetch.h"

namespace datastructures {

class PackedLeafLists {
public:
    struct Owner {
        std::uint64_t low;
        std::uint64_t high;
    };

    static constexpr std::size_t PACKED = 24;
    static constexpr unsigned BITS = 5;
    // Values above it do not fit in an entry.
    static constexpr std::uint8_t MAX_VALUE = (1u << BITS) - 1;
    // The length bits of a list that lives in the ByteLists.
    static constexpr std::uint64_t SPILLED = 0xff;

    struct View {
        const std::uint8_t *data;
        std::size_t size;
    };

    PackedLeafLists() = default;
    PackedLeafLists(const PackedLeafLists &) = delete;
    PackedLeafLists &operator=(const PackedLeafLists &) = delete;

    // The list of `owner`: its entries in `buffer` (PACKED bytes at least)
    // while it is packed, in the spilled list's block otherwise.
    View view(const Owner &owner, std::uint8_t *buffer) const {
        const std::uint64_t length = owner.low & 0xff;
        if (length == SPILLED) {
            const std::uint8_t spilledLength = spilledLengthOf(owner);
            const std::uint32_t word = wordOf(owner);
            const ByteLists::View v = spill.view(spilledLength, word);
            return View{v.data, v.size};
        }
        for (std::size_t k = 0; k < length; k++) {
            buffer[k] = entry(owner, k);
        }
        return View{buffer, static_cast<std::size_t>(length)};
    }

    // Where a list's entries are: the owner, or the spilled list's block.
    const void *address(const Owner &owner) const {
        if ((owner.low & 0xff) == SPILLED) {
            return spill.address(spilledLengthOf(owner), wordOf(owner));
        }
        return &owner;
    }

    // Starts reading the place where a spilled list's next entry goes; a
    // packed list's is the owner itself.
    void prefetchEnd(const Owner &owner) const {
        if ((owner.low & 0xff) == SPILLED) {
            spill.prefetchEnd(spilledLengthOf(owner), wordOf(owner));
        }
    }

    // The list becomes [value].
    void assignOne(Owner &owner, std::uint8_t value) {
        if ((owner.low & 0xff) == SPILLED) {
            freeSpilled(owner);
        }
        owner.low = 1 | (static_cast<std::uint64_t>(value) << 8);
        owner.high = 0;
    }

    void append(Owner &owner, std::uint8_t value) {
        const std::uint64_t length = owner.low & 0xff;
        if (length < PACKED) {
            put(owner, static_cast<std::size_t>(length), value);
            owner.low += 1;
            return;
        }
        if (length == PACKED) {
            std::uint8_t values[PACKED + 1];
            for (std::size_t k = 0; k < PACKED; k++) {
                values[k] = entry(owner, k);
            }
            values[PACKED] = value;
            std::uint8_t spilledLength = 0;
            std::uint32_t word = 0;
            spill.assign(spilledLength, word, values, PACKED + 1);
            store(owner, spilledLength, word);
            return;
        }
        std::uint8_t spilledLength = spilledLengthOf(owner);
        std::uint32_t word = wordOf(owner);
        spill.append(spilledLength, word, value);
        store(owner, spilledLength, word);
    }

    // The list becomes the `count` values at `values`.
    void assign(Owner &owner, const std::uint8_t *values, std::size_t count) {
        for (std::size_t k = 0; k < count; k++) {
            if (values[k] > MAX_VALUE) {
                throw std::invalid_argument("PackedLeafLists: a value does not fit in an entry");
            }
        }
        if ((owner.low & 0xff) == SPILLED) {
            freeSpilled(owner);
        }
        owner.low = 0;
        owner.high = 0;
        for (std::size_t k = 0; k < count; k++) {
            append(owner, values[k]);
        }
    }

    // Drops every list (owners must forget theirs) and frees the memory.
    void release() { spill.release(); }

    // Bytes held by the spilled lists' blocks.
    std::size_t memoryBytes() const { return spill.memoryBytes(); }

private:
    static std::uint8_t spilledLengthOf(const Owner &owner) { return static_cast<std::uint8_t>(owner.low >> 8); }
    static std::uint32_t wordOf(const Owner &owner) { return static_cast<std::uint32_t>(owner.low >> 32); }

    static void store(Owner &owner, std::uint8_t spilledLength, std::uint32_t word) {
        owner.low = SPILLED | (static_cast<std::uint64_t>(spilledLength) << 8) | (static_cast<std::uint64_t>(word) << 32);
        owner.high = 0;
    }

    // Frees a spilled list's block.
    void freeSpilled(Owner &owner) {
        std::uint8_t spilledLength = spilledLengthOf(owner);
        std::uint32_t word = wordOf(owner);
        spill.assign(spilledLength, word, nullptr, 0);
    }

    static std::uint8_t entry(const Owner &owner, std::size_t k) {
        const std::size_t bit = 8 + BITS * k;
        std::uint64_t v;
        if (bit >= 64) {
            v = owner.high >> (bit - 64);
        } else {
            v = owner.low >> bit;
            if (bit + BITS > 64) {
                v |= owner.high << (64 - bit);
            }
        }
        return static_cast<std::uint8_t>(v & MAX_VALUE);
    }

    // Entry k, whose bits are clear, becomes `value`.
    static void put(Owner &owner, std::size_t k, std::uint8_t value) {
        const std::size_t bit = 8 + BITS * k;
        const std::uint64_t v = value;
        if (bit >= 64) {
            owner.high |= v << (bit - 64);
        } else {
            owner.low |= v << bit;
            if (bit + BITS > 64) {
                owner.high |= v >> (64 - bit);
            }
        }
    }

    ByteLists spill;
};

} // namespace datastructures

#endif
