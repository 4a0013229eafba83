#ifndef BNSL_SEARCH_LAYERNODES_H
#define BNSL_SEARCH_LAYERNODES_H

// The layer being built by the layered search, behind one interface over its
// two stores (search/LayerFiles.h): a layer map, where a successor's key is
// its set's hash, or a ranked layer, where it is its set's rank. The engine
// is a template over the interface, so a node is found with no indirect call.
//
// Interface: size(); find(S, key) (null when S has no node); insert(S,
// value, key) of a set with no node; write(n, path) of every node, in set
// order, to a file (emptying the store; returns the number of records); and
// successorKeys(S, m, keys), the key of S + j at keys[j] for every j < m
// outside S, each one's slot starting to load.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datastructures/FixedSet.h"
#include "search/LayerFiles.h"

namespace layered {

template <std::size_t W>
struct HashedNodes {
    typedef datastructures::FixedSet<W> Set;

    LayerMap<W> &map;
    std::size_t size() const { return map.size(); }
    NodeValue *find(const Set &S, std::uint64_t key) { return map.find(S, key); }
    void insert(const Set &S, const NodeValue &value, std::uint64_t key) { map.tryEmplace(S, value, key); }
    int write(std::size_t n, const std::string &path) { return writeSorted(map, n, path); }
    void successorKeys(const Set &S, int candidateLimit, std::vector<std::uint64_t> &keys) const {
        for (int j = 0; j < candidateLimit; j++) {
            if (!S.test(static_cast<std::size_t>(j))) {
                Set Sp = S;
                Sp.set(static_cast<std::size_t>(j));
                keys[j] = map.hashOf(Sp);
                map.prefetch(keys[j]);
            }
        }
    }
};

// Sets of one word only.
template <std::size_t W>
struct RankedNodes {
    typedef datastructures::FixedSet<W> Set;

    RankedLayer &layer;
    std::size_t size() const { return layer.size(); }
    NodeValue *find(const Set &, std::uint64_t key) { return layer.find(key); }
    void insert(const Set &, const NodeValue &value, std::uint64_t key) { layer.insert(key, value); }
    int write(std::size_t n, const std::string &path) { return layer.write(n, path); }
    void successorKeys(const Set &S, int candidateLimit, std::vector<std::uint64_t> &keys) const {
        const std::uint64_t candidates = (std::uint64_t(1) << candidateLimit) - 1;
        const std::uint64_t lower = S.words[0] & candidates;
        layer.successorRanks(lower, static_cast<std::size_t>(candidateLimit), keys.data());
        for (std::uint64_t rest = candidates & ~lower; rest != 0; rest &= rest - 1) {
            layer.prefetch(keys[static_cast<std::size_t>(__builtin_ctzll(rest))]);
        }
    }
};

// Whether layer `layer` (the sets of the start set plus layer + 1 of the
// candidates, the variables below candidateLimit) is built as a ranked
// layer: sets of one word, a start set with no candidate among its members,
// and few enough sets. The node limit does not decide it: a ranked layer that
// holds more nodes than the limit is written out as a run and emptied, as
// the layer map is, and its slots cost less than the path map's sets of a
// hashed layer would.
template <std::size_t W>
bool buildsRanked(const datastructures::FixedSet<W> &startSet, int candidateLimit, int layer) {
    if (W != 1 || candidateLimit <= 0 || candidateLimit >= 64) {
        return false;
    }
    const std::uint64_t candidates = (std::uint64_t(1) << candidateLimit) - 1;
    if ((startSet.words[0] & candidates) != 0) {
        return false;
    }
    return RankedLayer::choose(static_cast<std::size_t>(candidateLimit), static_cast<std::size_t>(layer + 1)) <=
           RankedLayer::maxSlots();
}

} // namespace layered

#endif
