// The nodes of a contingency table: each owns its children, and a table
// built by subtraction has its counts taken from it cell by cell.

#include "scoring/ContingencyTable.h"

#include <cstddef>

namespace scoring {

ContingencyTableNode::ContingencyTableNode(int count) : leafCount(1), count(count) {}

ContingencyTableNode::ContingencyTableNode(int valueCount, bool /*inner*/)
    : leafCount(0), children(static_cast<std::size_t>(valueCount > 0 ? valueCount : 0), nullptr),
      count(0) {}

ContingencyTableNode::~ContingencyTableNode() {
    for (ContingencyTableNode *child : children) {
        delete child;
    }
}

void ContingencyTableNode::subtract(const ContingencyTableNode *other) {
    const std::size_t size = children.size() < other->children.size() ? children.size()
                                                                        : other->children.size();
    for (std::size_t i = 0; i < size; i++) {
        ContingencyTableNode *mine = children[i];
        const ContingencyTableNode *theirs = other->children[i];
        if (mine == nullptr || theirs == nullptr) {
            continue;
        }
        if (mine->isLeaf()) {
            mine->count -= theirs->count;
        } else {
            mine->subtract(theirs);
        }
    }
}

} // namespace scoring
