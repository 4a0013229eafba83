#ifndef BNSL_SEARCH_PATHMAP_H
#define BNSL_SEARCH_PATHMAP_H

// The path map of the layered search: for every set kept in a layer, the
// leaf (the variable placed last) of its cheapest node, the first found among
// equally cheap ones. The reconstruction walks it back from the full set,
// taking a leaf out at each step.
//
// The sets of each size are added in ascending set order and found by binary
// search; for the sets of a ranked layer (search/LayerFiles.h) only the
// leaves are kept, each at its set's rank, with 0 marking a set that has no
// node.
//
// It is filled from the layer files as the search reads them: a layer file
// holds every set the layer kept once, with the lowest g found for it and,
// among equal g, the node found first (the layer map keeps the first of equal
// costs, the merge the earlier run's copy), which is exactly the node the
// search records for the set.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datastructures/FixedSet.h"
#include "datastructures/FlatMap.h"
#include "search/LayerFiles.h"

namespace layered {

template <std::size_t W>
class PathMap {
public:
    typedef datastructures::FixedSet<W> Set;

    void reserve(std::size_t size, std::size_t count) {
        at(size).sets.reserve(count);
        at(size).leaves.reserve(count);
    }

    // Adds a set larger (in set order) than those of its size added before.
    void add(const Set &set, std::uint8_t leaf) {
        Layer &layer = at(set.count());
        layer.sets.push_back(set);
        layer.leaves.push_back(leaf);
    }

    // Makes the sets of `size` variables those of a ranked layer: `fixed`
    // plus members of `candidates` (the variables below some m), `slots`
    // sets in all.
    void reserveRanked(std::size_t size, std::uint64_t fixed, std::uint64_t candidates, std::uint64_t slots) {
        Layer &layer = at(size);
        layer.ranked = true;
        layer.fixed = fixed;
        layer.candidates = candidates;
        layer.rankedLeaves = datastructures::TableBlock(slots);
    }

    // Adds the set of a ranked layer at `rank`.
    void addRanked(std::size_t size, std::uint64_t rank, std::uint8_t leaf) {
        // 0 marks a set with no node.
        static_cast<std::uint8_t *>(layers[size].rankedLeaves.get())[rank] = static_cast<std::uint8_t>(leaf + 1);
    }

    // The leaf of the set's node; false when the set has none.
    bool leafOf(const Set &set, std::uint8_t &leaf) const {
        const std::size_t size = set.count();
        if (size >= layers.size()) {
            return false;
        }
        const Layer &layer = layers[size];
        if (layer.ranked) {
            if ((set.words[0] & ~layer.candidates) != layer.fixed) {
                return false;
            }
            const std::uint8_t stored = static_cast<const std::uint8_t *>(
                layer.rankedLeaves.get())[RankedLayer::rankOf(set.words[0] & layer.candidates)];
            if (stored == 0) {
                return false;
            }
            leaf = static_cast<std::uint8_t>(stored - 1);
            return true;
        }
        auto it = std::lower_bound(layer.sets.begin(), layer.sets.end(), set);
        if (it == layer.sets.end() || *it != set) {
            return false;
        }
        leaf = layer.leaves[static_cast<std::size_t>(it - layer.sets.begin())];
        return true;
    }

private:
    struct Layer {
        datastructures::BlockArray<Set> sets;
        datastructures::BlockArray<std::uint8_t> leaves;
        // Ranked: the sets `fixed` plus members of `candidates`, leaf + 1 of
        // each at its rank.
        bool ranked = false;
        std::uint64_t fixed = 0;
        std::uint64_t candidates = 0;
        datastructures::TableBlock rankedLeaves;
    };
    std::vector<Layer> layers;

    Layer &at(std::size_t size) {
        if (size >= layers.size()) {
            layers.resize(size + 1);
        }
        return layers[size];
    }
};

} // namespace layered

#endif
