/*
 * Holds a record list inline when it fits in localCapacity, else in a heap array whose pointer
 * fills the inline bytes; an ADNode deletes every vary node it holds.
 */
#include "scoring/ADTree.h"

#include <algorithm>

namespace scoring {

void RecordList::assign(const int *first, const int *last) {
    // Frees any earlier heap array before new contents overwrite the inline bytes that hold its
    // pointer.
    release();
    const int size = static_cast<int>(last - first);
    if (size <= localCapacity) {
        std::copy(first, last, local);
    } else {
        int *list = new int[static_cast<std::size_t>(size)];
        std::copy(first, last, list);
        std::memcpy(local, &list, sizeof list);
    }
    // Set last: a length above localCapacity is what tells release to free the array.
    length = size;
}

void RecordList::release() {
    if (length > localCapacity) {
        delete[] allocated();
    }
    length = 0;
}

ADNode::ADNode(int varyCount, int count)
    : vary(varyCount), count(count) {}

ADNode::~ADNode() {
    for (VaryNode *node : vary) {
        delete node;
    }
}

} // namespace scoring
