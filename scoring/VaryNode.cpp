#include "scoring/ADTree.h"

namespace scoring {

VaryNode::VaryNode(int valueCount)
    : children(static_cast<std::size_t>(valueCount > 0 ? valueCount : 0), nullptr), mcv(-1) {}

VaryNode::~VaryNode() {
    for (ADNode *child : children) {
        delete child;
    }
}

} // namespace scoring
