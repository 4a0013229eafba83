#ifndef BNSL_DATASTRUCTURES_NODE_H
#define BNSL_DATASTRUCTURES_NODE_H

#include <cfloat>
#include <cmath>
#include <cstdint>

#include <boost/dynamic_bitset.hpp>

// A node of the layered searches: the set of variables placed so far and the
// cost of the best known way to place them.
struct Node {
    float g;                           // cost of the best known path
    float h;                           // estimate of the cost still to come
    boost::dynamic_bitset<> subnetwork; // the variables placed so far
    std::uint8_t leaf;                 // the variable placed last
    int heapIndex;                     // position in a PriorityQueue
};

// Heap order for the priority queue: a ranks below b when its g + h is larger,
// or, when the two differ by less than FLT_EPSILON, when b has placed more
// variables (member counts taken modulo 256).
struct CompareNodeStar {
    bool operator()(const Node *a, const Node *b) const {
        float fa = a->g + a->h;
        float fb = b->g + b->h;
        float d = fa - fb;
        if (std::fabs(d) < FLT_EPSILON) {
            std::uint8_t ca = static_cast<std::uint8_t>(a->subnetwork.count());
            std::uint8_t cb = static_cast<std::uint8_t>(b->subnetwork.count());
            return cb > ca;
        }
        return d > 0;
    }
};

#endif
