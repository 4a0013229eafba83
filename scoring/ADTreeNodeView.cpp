// Read-only views of the AD-tree's nodes, for inspecting the tree's shape:
// each checks the vary node and value asked for and throws when the tree has
// none.

#include "scoring/ADTree.h"

#include <stdexcept>
#include <vector>

namespace scoring {

// Throws std::logic_error until the tree is built; the root view starts at depth 0 and may vary
// every variable from index 0 on.
ADTree::NodeView ADTree::getRoot() const {
    if (!built) {
        throw std::logic_error("The AD-tree is read before it is built");
    }
    return NodeView(this, root, 0, 0);
}

// A node at the depth limit never uses a leaf list, whatever its count.
bool ADTree::NodeView::usesLeafList() const { return depth < tree->depthLimit && tree->usesLeafList(node.count); }

std::vector<int> ADTree::NodeView::leafList() const {
    if (!usesLeafList()) {
        return std::vector<int>();
    }
    std::vector<int> records;
    // The callback gets a pointer to the node's first record; exactly node.count entries are
    // copied from it.
    tree->readRecords(node.start, [&](const auto *from) { records.assign(from, from + node.count); });
    return records;
}

// Only variables from `first`, one past the variable that made the node, are varied; a leaf-list
// node or one at the depth limit varies none.
bool ADTree::NodeView::varies(int variable) const {
    return depth < tree->depthLimit && !tree->usesLeafList(node.count) && variable >= first &&
           variable < static_cast<int>(tree->variableCount);
}

void ADTree::NodeView::checkValue(int variable, int value) const {
    if (!varies(variable) || value < 0 || value >= tree->cardinality(variable)) {
        throw std::out_of_range("No such vary node or value in the AD-tree");
    }
}

int ADTree::NodeView::mostCommonValue(int variable) const {
    checkValue(variable, 0);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
    return tree->valueCounts(node, first, depth, variable, counts.data());
}

bool ADTree::NodeView::hasChild(int variable, int value) const {
    checkValue(variable, value);
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
    const int mcv = tree->valueCounts(node, first, depth, variable, counts.data());
    // No child is kept for the most common value or for a value no record holds: with counts {5,
    // 2, 0} and most common value 0, only value 1 has one.
    return value != mcv && counts[static_cast<std::size_t>(value)] > 0;
}

ADTree::NodeView ADTree::NodeView::child(int variable, int value) const {
    if (!hasChild(variable, value)) {
        throw std::out_of_range("No such child in the AD-tree");
    }
    // A child at the depth limit has no stored entry; its view is built from the value's count
    // alone and varies nothing.
    if (depth + 1 == tree->depthLimit) {
        std::vector<std::int32_t> counts(static_cast<std::size_t>(tree->cardinality(variable)));
        tree->valueCounts(node, first, depth, variable, counts.data());
        return NodeView(tree, Child{counts[static_cast<std::size_t>(value)], 0}, variable + 1, depth + 1);
    }
    const Child child = tree->store.entries[tree->varyStart(node.start, first, variable) + static_cast<std::size_t>(value)];
    return NodeView(tree, child, variable + 1, depth + 1);
}

} // namespace scoring
