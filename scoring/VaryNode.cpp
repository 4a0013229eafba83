/*
 * A vary node gets one child slot per value and deletes every child when destroyed.
 */
#include "scoring/ADTree.h"

namespace scoring {

VaryNode::VaryNode(int valueCount)
    : children(valueCount), mcv(-1) {}

VaryNode::~VaryNode() {
    for (ADNode *child : children) {
        delete child;
    }
}

} // namespace scoring
