#ifndef BNSL_DATASTRUCTURES_PRIORITYQUEUE_H
#define BNSL_DATASTRUCTURES_PRIORITYQUEUE_H

#include <vector>

#include "datastructures/Node.h"

namespace priority_queue {

// Binary-heap steps over node pointers that also record every node's heap
// position (plus offset) in its heapIndex.
void push_heap_hole(Node **first, long hole, long top, Node *value, int offset);
void adjust_heap(Node **first, long hole, long length, Node *value, int offset);

} // namespace priority_queue

// An indexed binary heap of nodes, top = least g + h (ties to more placed
// variables). The queue does not own its nodes, except that clear() deletes
// them.
class PriorityQueue {
public:
    PriorityQueue() {}

    void push(Node *node);

    // Both throw std::out_of_range on an empty queue.
    Node *pop();
    Node *peek();

    // Moves a node that is in the queue to its place after its g or h changed.
    // Throws std::invalid_argument when the node is not at its heapIndex.
    void update(Node *node);

    // Deletes every node in the queue (with trace lines) and empties it.
    void clear();
    void clearNoDelete() { heap.clear(); }

    std::size_t size() const { return heap.size(); }
    bool empty() const { return heap.empty(); }

    std::vector<Node *> heap;
};

#endif
