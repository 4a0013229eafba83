/*
 * Finds strongly connected components with Tarjan's depth-first method, run over a child matrix
 * built from parent sets. getSCCs adds the transposed edges to `children`, resets the visit
 * numbers, the stack and the result, then calls strongconnect on each unvisited vertex.
 * strongconnect recurses into children and shares index, lowlink, onStack, the stack and sccs
 * through the object.
 */
#include "datastructures/TarjansAlgorithm.h"

#include <algorithm>

namespace datastructures {

TarjansAlgorithm::TarjansAlgorithm(int n) : variableCount(n > 0 ? n : 0), nextIndex(0) {
    children.assign(variableCount, boost::dynamic_bitset<>(variableCount));
    index.assign(variableCount, -1);
    lowlink.assign(variableCount, -1);
    onStack.resize(variableCount);
}

// parents[i][j] means j is a parent of i, so j gets child i: the matrix is the transpose of
// `parents`.
void TarjansAlgorithm::initChildMatrix(std::vector<boost::dynamic_bitset<> > &parents) {
    for (int i = 0; i < variableCount; i++) {
        for (int j = 0; j < variableCount; j++) {
            if (parents[i][j]) {
                children[j].set(i);
            }
        }
    }
}

std::vector<std::vector<int> >
TarjansAlgorithm::getSCCs(std::vector<boost::dynamic_bitset<> > &parents) {
    initChildMatrix(parents);
    std::fill(index.begin(), index.end(), -1);
    sccs.clear();
    while (!stack.empty()) {
        stack.pop();
    }
    nextIndex = 0;
    for (int v = 0; v < variableCount; v++) {
        if (index[v] == -1) {
            strongconnect(v);
        }
    }
    return sccs;
}

void TarjansAlgorithm::strongconnect(int v) {
    // Both start at the visit number; lowlink then drops to the smallest index reachable among
    // vertices still on the stack.
    index[v] = lowlink[v] = nextIndex++;
    stack.push(v);
    onStack.set(v);
    for (int w = 0; w < variableCount; w++) {
        if (!children[v][w]) {
            continue;
        }
        if (index[w] == -1) {
            strongconnect(w);
            lowlink[v] = std::min(lowlink[v], lowlink[w]);
        } else if (onStack[w]) {
            lowlink[v] = std::min(lowlink[v], index[w]);
        }
    }
    // v is a component's root, so every vertex above it on the stack belongs to its component.
    if (lowlink[v] == index[v]) {
        std::vector<int> component;
        int w;
        do {
            w = stack.top();
            stack.pop();
            onStack.reset(w);
            component.push_back(w);
        } while (w != v);
        sccs.push_back(component);
    }
}

} // namespace datastructures
