/*
 * Keeps a binary heap of Node pointers whose top ranks highest under CompareNodeStar (least g +
 * h), and keeps each node's heapIndex equal to its slot so that update can find a node without
 * searching. push appends and sifts up with push_heap_hole. pop digs a hole from the root down
 * with adjust_heap and fills it with the last node.
 */
#include "datastructures/PriorityQueue.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace priority_queue {

namespace {
// Every move in the heap goes through here, so a node's heapIndex always matches its slot (plus
// offset).
inline void place(Node **first, long position, Node *node, int offset) {
    first[position] = node;
    node->heapIndex = static_cast<int>(position + offset);
}
} // namespace

// Sifts value up from the empty slot hole, moving down each parent that ranks below it, never
// above slot top; from hole 5 the parents are 2, then 0.
void push_heap_hole(Node **first, long hole, long top, Node *value, int offset) {
    CompareNodeStar ranksBelow;
    long parent = (hole - 1) / 2;
    while (hole > top && ranksBelow(first[parent], value)) {
        place(first, hole, first[parent], offset);
        hole = parent;
        parent = (hole - 1) / 2;
    }
    place(first, hole, value, offset);
}

// Pulls the higher-ranking child up into the hole down to the bottom, then sifts value up from
// there, no higher than the starting hole.
void adjust_heap(Node **first, long hole, long length, Node *value, int offset) {
    CompareNodeStar ranksBelow;
    const long top = hole;
    long child = hole;
    while (child < (length - 1) / 2) {
        child = 2 * (child + 1);
        // The right child sits at 2(child+1) and the left one just before it; on a tie the right
        // child is taken.
        if (ranksBelow(first[child], first[child - 1])) {
            child--;
        }
        place(first, hole, first[child], offset);
        hole = child;
    }
    // With an even length the last parent has only a left child, which the loop skips: for length
    // 4, slot 1 has only child 3.
    if ((length & 1) == 0 && child == (length - 2) / 2) {
        child = 2 * child + 1;
        place(first, hole, first[child], offset);
        hole = child;
    }
    push_heap_hole(first, hole, top, value, offset);
}

} // namespace priority_queue

void PriorityQueue::push(Node *node) {
    heap.push_back(node);
    priority_queue::push_heap_hole(heap.data(), static_cast<long>(heap.size()) - 1, 0, node, 0);
}

Node *PriorityQueue::pop() {
    if (heap.empty()) {
        throw std::out_of_range("pop on an empty priority queue");
    }
    Node *top = heap[0];
    const long last = static_cast<long>(heap.size()) - 1;
    Node *v = heap[last];
    // The popped node is parked past the length given to adjust_heap and then dropped by pop_back.
    heap[last] = top;
    priority_queue::adjust_heap(heap.data(), 0, last, v, 0);
    heap.pop_back();
    return top;
}

Node *PriorityQueue::peek() {
    if (heap.empty()) {
        throw std::out_of_range("peek on an empty priority queue");
    }
    return heap[0];
}

void PriorityQueue::update(Node *x) {
    CompareNodeStar ranksBelow;
    long i = x->heapIndex;
    const long n = static_cast<long>(heap.size());
    if (i < 0 || i >= n || heap[i] != x) {
        throw std::invalid_argument("update of a node that is not in the priority queue");
    }
    // A node that ranks above its parent can only move up; otherwise it sifts down, and stays put
    // when no child ranks above it.
    if (i > 0 && ranksBelow(heap[(i - 1) / 2], x)) {
        priority_queue::push_heap_hole(heap.data(), i, 0, x, 0);
        return;
    }
    const long start = i;
    while (2 * i + 1 < n) {
        long left = 2 * i + 1;
        long right = left + 1;
        long c = (right >= n || ranksBelow(heap[right], heap[left])) ? left : right;
        if (!ranksBelow(x, heap[c])) {
            break;
        }
        heap[i] = heap[c];
        heap[i]->heapIndex = static_cast<int>(i);
        i = c;
    }
    // heap[i] is still x when it did not move.
    if (i != start) {
        heap[i] = x;
        x->heapIndex = static_cast<int>(i);
    }
}

void PriorityQueue::clear() {
    printf("Clearing the priority queue\n");
    for (Node *node : heap) {
        std::ostringstream set;
        set << node->subnetwork;
        printf("pq deleting node: '%s'\n", set.str().c_str());
        printf("the node was not null\n");
        delete node;
        printf("the node was deleted\n");
    }
    printf("the pq is completely clear\n");
    heap.clear();
}
