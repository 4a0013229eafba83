#include "scoring/ADTree.h"

namespace scoring {

ADNode::ADNode(int varyCount, int count)
    : vary(static_cast<std::size_t>(varyCount > 0 ? varyCount : 0), nullptr), count(count) {}

ADNode::~ADNode() {
    for (VaryNode *node : vary) {
        delete node;
    }
}

} // namespace scoring
